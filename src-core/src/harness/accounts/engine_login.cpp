#include "harness/accounts/engine_login.hpp"

#include <string>
#include <utility>
#include <vector>

#include "engine_state/engine_state.hpp"
#include "foundation/text_clean.hpp"
#include "harness/connection/connect_engine.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
#include "harness/accounts/sign_in_address.hpp"
#include "platform/open_folder.hpp"

namespace zolk::harness {

namespace asio = boost::asio;
using engine_state::ConnectionId;
using engine_state::PendingLogin;

namespace {

constexpr std::size_t kMaxLoginIdBytes = 512;
constexpr std::size_t kMaxUserCodeBytes = 256;
constexpr std::string_view kExternalLoginMessage = "Inicia sesión desde el motor.";

// A text of 1 to `max_bytes` bytes without control characters: what the login id and the user code must be.
bool is_bounded_text(Json const& value, std::size_t max_bytes)
{
    if (!value.is_string())
        return false;
    auto const& text = value.get_ref<std::string const&>();
    return !text.empty() && text.size() <= max_bytes && !has_control_char(text);
}

// The verification address and user code the interface shows: an https address on the sign-in host.
bool is_presentable(Json const& answer, std::string_view sign_in_host)
{
    Json const& url = json_member(answer, "verificationUrl");
    if (!url.is_string() || !is_bounded_text(json_member(answer, "userCode"), kMaxUserCodeBytes))
        return false;
    auto const address = parse_web_address(url.get_ref<std::string const&>());
    return address && is_sign_in_address(*address, sign_in_host, PathRule::Any);
}

// Applies, in arrival order, the completions the dispatcher kept while the start request was outstanding. Only
// one of the login just recorded counts; the others are discarded.
void settle_early_completions(Harness& harness)
{
    std::vector<EarlyLoginCompletion> const early =
        std::exchange(harness.accounts().login_records()->early_completions, {});
    for (auto const& completion : early) {
        bool const matched = engine_state::complete_login(*harness.operations().lock(), completion.generation,
                                                          completion.login_id, completion.success);
        if (matched)
            harness.accounts().login_records()->ceremony.reset();
    }
}

// The login the page may be opened for: the pending one of the live, ready connection, not yet signed in, named
// by `login_id` when given, with its stored answer. Call with the state and ceremony locks held.
bool is_openable_login(engine_state::EngineState const& state, std::optional<LoginCeremony> const& ceremony,
                       std::optional<std::string_view> login_id)
{
    auto const& pending = state.pending_login;
    if (!pending || pending->connection != state.connection || !state.connection_ready || state.signed_in)
        return false;
    if (login_id && *login_id != pending->login_id)
        return false;
    return ceremony && ceremony->generation == pending->connection && ceremony->login_id == pending->login_id;
}

}  // namespace

std::optional<std::string> external_account_message(Json const& capabilities, std::string_view hint_member,
                                                     std::string_view fallback)
{
    Json const& account = json_member(capabilities, "account");
    Json const& login = json_member(account, "login");
    if (!login.is_string() || login.get_ref<std::string const&>() != "external")
        return std::nullopt;
    Json const& hint = json_member(account, hint_member);
    return hint.is_string() ? hint.get<std::string>() : std::string(fallback);
}

asio::awaitable<Result<Json>> start_engine_login(std::shared_ptr<Harness> harness, bool consent)
{
    if (auto message = external_account_message(harness->connection().capabilities(), "loginHint", kExternalLoginMessage))
        co_return std::unexpected(login_external(std::move(*message)));

    auto login_guard = co_await harness->accounts().login_lock().lock();
    if (!consent)
        co_return std::unexpected(consent_required(kGenericErrorMessage, 409));
    auto connected = co_await connect_engine(harness);
    if (!connected)
        co_return std::unexpected(connected.error());

    bool pending = false;
    ConnectionId generation;
    {
        auto state = harness->operations().lock();
        pending = state->pending_login.has_value();
        generation = state->connection;
    }
    if (pending)
        co_return pending_login_ceremony(*harness);
    {
        auto marker_records = harness->accounts().login_records();
        auto& marker = marker_records->start_marker;
        if (marker.unconfirmed && marker.generation == generation)
            co_return std::unexpected(login_uncertain());
        marker = LoginStartMarker{.unconfirmed = true, .generation = generation};
    }

    Json params = {{"type", "rezivodDeviceCode"}};
    auto answered = co_await engine_request(*harness, "account/login/start", std::move(params));
    if (!answered) {
        // A refusal is an answer: no login was started. Anything else leaves the marker set, since the engine
        // may have started a login that nobody knows of.
        if (answered.error().code == kRpcRejected) {
            harness->accounts().login_records()->start_marker.unconfirmed = false;
            harness->accounts().login_records()->early_completions.clear();
        }
        co_return std::unexpected(answered.error());
    }
    Json const& answer = *answered;
    Json const& login = json_member(answer, "loginId");
    if (!is_bounded_text(login, kMaxLoginIdBytes))
        co_return std::unexpected(invalid_auth_response());
    std::string const login_id = login.get<std::string>();

    // No engine message is handled from here on until the completions kept meanwhile are settled, so that each
    // completion of this login is seen exactly once.
    auto dispatch_guard = co_await harness->connection().dispatch_lock().lock();
    {
        auto state = harness->operations().lock();
        if (state->connection != generation || !state->connection_ready)
            co_return std::unexpected(stale_connection());
        state->pending_login = PendingLogin{login_id, generation};
    }
    bool const presentable = is_presentable(answer, harness->settings().sign_in_host);
    if (presentable)
        harness->accounts().login_records()->ceremony = LoginCeremony{login_id, answer, generation};
    settle_early_completions(*harness);
    harness->accounts().login_records()->start_marker.unconfirmed = false;
    // An unusable address or code leaves the login pending without a ceremony: the person has to cancel it.
    if (!presentable)
        co_return std::unexpected(invalid_auth_response());
    co_return answer;
}

Result<Json> pending_login_ceremony(Harness& harness)
{
    auto state = harness.operations().lock();
    auto const& pending = state->pending_login;
    if (!pending || pending->connection != state->connection || !state->connection_ready)
        return std::unexpected(stale_login());
    auto ceremony_records = harness.accounts().login_records();
    auto& ceremony = ceremony_records->ceremony;
    if (!ceremony || ceremony->generation != pending->connection || ceremony->login_id != pending->login_id)
        return std::unexpected(ceremony_unavailable());
    return ceremony->answer;
}

Result<void> open_login_verification(Harness& harness, std::optional<std::string_view> login_id,
                                     std::string_view address)
{
    PendingLogin verified;
    std::string target;
    {
        auto state = harness.operations().lock();
        auto ceremony_records = harness.accounts().login_records();
        auto& ceremony = ceremony_records->ceremony;
        if (!is_openable_login(*state, ceremony, login_id))
            return std::unexpected(stale_login());
        Json const& stored = json_member(ceremony->answer, "verificationUrl");
        if (!stored.is_string())
            return std::unexpected(invalid_auth_response());
        auto const given = parse_web_address(address);
        auto const expected = parse_web_address(stored.get_ref<std::string const&>());
        if (!given || !expected || given->serialized != expected->serialized ||
            !is_sign_in_address(*given, harness.settings().sign_in_host, PathRule::Codex))
            return std::unexpected(invalid_auth_response());
        verified = *state->pending_login;
        target = given->serialized;
    }

    // The opener starts detached and with no lock held: a slow or hanging opener must not hold up the engine's
    // messages, which need the state lock. What is opened is the checked, normalized address.
    auto const opened = platform::open_url_detached(target, harness.settings().browser_opener);
    auto const outcome = opened ? BrowserOpening::requested : BrowserOpening::unavailable;
    {
        // Recorded only while the login opened for is still the pending one: a later login's record stays.
        auto state = harness.operations().lock();
        auto records = harness.accounts().login_records();
        auto const& pending = state->pending_login;
        if (pending && pending->connection == verified.connection && pending->login_id == verified.login_id)
            records->browser_state = LoginBrowserState{verified.login_id, verified.connection, outcome};
    }
    if (!opened)
        return std::unexpected(default_browser_unavailable());
    return {};
}

}  // namespace zolk::harness
