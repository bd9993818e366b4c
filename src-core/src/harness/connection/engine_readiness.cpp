#include "harness/connection/engine_readiness.hpp"

#include "foundation/utf8.hpp"
#include "harness/connection/codex_runtime.hpp"
#include "harness/connection/connect_engine.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/execution_policy.hpp"
#include "harness/harness.hpp"

namespace zolk::harness {

namespace {

using engine_state::EngineState;
using engine_state::TurnState;


constexpr std::size_t kDigestLength = 64;

constexpr std::string_view kBlockerMessage =
    "Tu cuenta está conectada. El motor todavía no confirmó la configuración de ejecución o necesita recuperar una "
    "operación.";
constexpr std::string_view kBlockerNextAction =
    "Tu cuenta y borrador se conservan. Una operación sin confirmar se consulta antes de continuar, sin volver a "
    "enviarla.";

bool is_text(Json const& value, std::string_view text)
{
    return value.is_string() && value.get_ref<std::string const&>() == text;
}

Json live_pending_approvals(EngineState const& state)
{
    Json approvals = Json::array();
    for (auto const& [request_id, approval] : state.pending_approvals) {
        if (!engine_turn_is_live(state, approval.connection, approval.thread_id, approval.turn_id))
            continue;
        approvals.push_back(Json{{"request_id", request_id},
                                 {"threadId", approval.thread_id},
                                 {"turnId", approval.turn_id},
                                 {"data", approval.data}});
    }
    return approvals;
}

Json execution_blocker(bool authorized, bool execution_ready, bool recovery_required)
{
    if (!authorized || execution_ready)
        return nullptr;
    return Json{{"code", recovery_required ? "journal_recovery_required" : "execution_policy_unverified"},
                {"message", kBlockerMessage},
                {"next_action", kBlockerNextAction},
                {"user_action_available", false}};
}

// The operation that an event of this thread and turn belongs to has completed. An operation with a turn id
// answers only for an event of that same turn; one without a turn id only for an event without one.
bool turn_completed(EngineState const& state, std::string const& thread_id, Json const& event_turn)
{
    for (auto const& [key, operation] : state.operations) {
        if (operation.thread_id != thread_id || operation.state != TurnState::completed)
            continue;
        bool const turn_matches = operation.turn_id ? is_text(event_turn, *operation.turn_id) : !event_turn.is_string();
        if (turn_matches)
            return true;
    }
    return false;
}

// A completed agent message with visible text, of a turn whose operation completed.
bool is_model_response(EngineState const& state, Json const& event)
{
    if (!is_text(json_member(event, "method"), "item/completed"))
        return false;
    Json const& data = json_member(event, "data");
    if (!is_text(json_member(data, "type"), "agentMessage"))
        return false;
    Json const& text = json_member(data, "text");
    if (!text.is_string() || trim_unicode_white_space(text.get_ref<std::string const&>()).empty())
        return false;
    Json const& thread_id = json_member(event, "thread_id");
    return thread_id.is_string() &&
           turn_completed(state, thread_id.get_ref<std::string const&>(), json_member(event, "turn_id"));
}

// Evidence counts only under the engine build whose answers this program accepts: the program the harness
// starts must carry exactly the confirmed digest (texts compared as they are, nothing hashed here).
bool runs_confirmed_build(Harness& harness)
{
    std::string const& confirmed = harness.codex_runtime().sha256;
    auto const program = harness.connection().program();
    return program.sha256.size() == kDigestLength && program.sha256 == confirmed;
}

bool model_response_observed(Harness& harness, EngineState const& state)
{
    if (!runs_confirmed_build(harness))
        return false;
    return harness.events().any_event([&](Json const& event) { return is_model_response(state, event); });
}

// Everything but the runtime version, under the state lock; the inner locks are taken one at a time inside it.
Json readiness_under_state_lock(Harness& harness, Json const& account_answer)
{
    auto state = harness.operations().lock();
    bool const authorized = is_turn_capable_auth_mode(json_member(json_member(account_answer, "account"), "type"));
    state->signed_in = authorized;

    Json pending_approvals = live_pending_approvals(*state);

    bool pending_login_unknown = false;
    {
        auto marker_records = harness.accounts().login_records();
        auto const& marker = marker_records->start_marker;
        pending_login_unknown = marker.unconfirmed && marker.generation == state->connection && !state->pending_login;
    }

    Json browser_state = nullptr;
    {
        auto browser_records = harness.accounts().login_records();
        auto const& browser = browser_records->browser_state;
        if (browser && browser->generation == state->connection && state->pending_login &&
            browser->login_id == state->pending_login->login_id)
            browser_state = std::string(browser_opening_text(browser->state));
    }

    bool const runtime_ready = state->connection_ready;
    bool const policy_verified = state->policy_verified;
    bool const recovery_required = state->recovery_required;
    bool const execution_ready = authorized && runtime_ready && policy_verified && !recovery_required;
    bool const observed = model_response_observed(harness, *state);

    char const* connection_state = "disconnected";
    if (authorized)
        connection_state = "connected";
    else if (state->pending_login || pending_login_unknown)
        connection_state = "authorizing";

    auto effective = harness.connection().web_search_mode();
    return Json{
        {"state", connection_state},
        {"runtime_ready", runtime_ready},
        {"web_search",
         {{"requested", "live"},
          {"effective", effective ? Json(*effective) : Json(nullptr)},
          {"actual_retrieval_verified", false}}},
        {"execution_ready", execution_ready},
        {"execution_verified", state->execution_verified},
        {"execution_policy", expected_execution_policy(policy_verified)},
        {"execution_evidence",
         {{"model_response_observed", observed}, {"scope_verified", state->execution_verified}}},
        {"execution_blocker", execution_blocker(authorized, execution_ready, recovery_required)},
        {"recovery_required", recovery_required},
        {"pending_approvals", std::move(pending_approvals)},
        {"pending_login_id", state->pending_login ? Json(state->pending_login->login_id) : Json(nullptr)},
        {"pending_login_unknown", pending_login_unknown},
        {"authorization_browser_state", std::move(browser_state)},
        {"experimental", true},
    };
}

}  // namespace

bool is_turn_capable_auth_mode(Json const& value)
{
    return is_text(value, "rezivod") || is_text(value, "claude") || is_text(value, "antigravity");
}

std::string engine_runtime_label(std::string_view runtime_manifest)
{
    std::string label = "codex ";
    auto const manifest = parse_json(runtime_manifest);
    if (!manifest)
        return label;
    Json const& version = json_member(*manifest, "version");
    label += version.is_string() ? version.get_ref<std::string const&>() : std::string("unknown");
    return label;
}

Json assemble_engine_readiness(Harness& harness, Json const& account_answer)
{
    Json readiness = readiness_under_state_lock(harness, account_answer);
    readiness["runtime"] = engine_runtime_label(compact_json(codex_runtime_manifest()));
    return readiness;
}

boost::asio::awaitable<Result<Json>> read_engine_readiness(std::shared_ptr<Harness> harness)
{
    auto connected = co_await connect_engine(harness);
    if (!connected)
        co_return std::unexpected(std::move(connected).error());
    Json params = {{"refreshToken", false}};
    auto answer = co_await engine_request(*harness, "account/read", std::move(params));
    if (!answer)
        co_return std::unexpected(std::move(answer).error());
    co_return assemble_engine_readiness(*harness, *answer);
}

}  // namespace zolk::harness
