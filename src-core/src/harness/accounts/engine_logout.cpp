#include "harness/accounts/engine_logout.hpp"

#include <optional>
#include <utility>

#include "engine_state/engine_state.hpp"
#include "harness/connection/connect_engine.hpp"
#include "harness/accounts/engine_login.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/connection/engine_stop.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
#include "harness/turns/turn_state.hpp"

namespace zolk::harness {

namespace asio = boost::asio;
using engine_state::ConnectionId;

namespace {

constexpr std::string_view kExternalLogoutMessage = "Cierra la sesión desde el motor.";

// The account summary of an engine that reports no account: not connected, no identity, no usage readings.
// FIXME: build it with the accounts module's summary of an "account/read" answer once that exists.
Json signed_out_account_summary(Clock const& clock)
{
    std::int64_t const now_ms = clock.now_unix_ms();
    Json const identity = {{"auth_type", nullptr}, {"email", nullptr}, {"plan", nullptr}, {"plan_type", nullptr}};
    Json const usage = {{"available", false},
                        {"buckets", nullptr},
                        {"error_code", nullptr},
                        {"observed_at", now_ms > 0 ? now_ms / 1000 : 0},
                        {"scope", "account_shared"},
                        {"source", "codex_account_rate_limits"}};
    return Json{{"connected", false}, {"identity", identity}, {"logout_available", false}, {"usage", usage}};
}

bool reports_account(Json const& read)
{
    if (!read.is_object())
        return false;
    auto const it = read.find("account");
    return it != read.end() && !it->is_null();
}

}  // namespace

asio::awaitable<Result<Json>> logout_engine_account(std::shared_ptr<Harness> harness)
{
    if (auto message = external_account_message(harness->connection().capabilities(), "logoutHint", kExternalLogoutMessage))
        co_return std::unexpected(logout_external(std::move(*message)));
    if (engine_busy_reason(*harness))
        co_return std::unexpected(account_busy());
    auto connected = co_await connect_engine(harness);
    if (!connected)
        co_return std::unexpected(connected.error());
    auto logged_out = co_await engine_request(*harness, "account/logout", Json::object());
    if (!logged_out)
        co_return std::unexpected(logged_out.error());
    Json read_params = {{"refreshToken", false}};
    auto read = co_await engine_request(*harness, "account/read", std::move(read_params));
    if (!read)
        co_return std::unexpected(read.error());
    if (reports_account(*read))
        co_return std::unexpected(logout_unconfirmed());
    // FIXME: end the attached memory runtime's serving here once the harness carries one.
    harness->operations().lock()->signed_in = false;
    co_return signed_out_account_summary(harness->clock());
}

asio::awaitable<Result<Json>> cancel_engine_login(Harness& harness, std::string login_id)
{
    auto login_guard = co_await harness.accounts().login_lock().lock();
    ConnectionId generation;
    {
        auto state = harness.operations().lock();
        generation = state->connection;
        auto const& pending = state->pending_login;
        if (!pending || pending->connection != generation || pending->login_id != login_id)
            co_return std::unexpected(stale_login());
    }
    Json params = {{"loginId", login_id}};
    auto cancelled = co_await engine_request(harness, "account/login/cancel", std::move(params));
    if (!cancelled)
        co_return std::unexpected(cancelled.error());
    {
        auto state = harness.operations().lock();
        auto const& pending = state->pending_login;
        if (state->connection == generation && pending && pending->connection == generation &&
            pending->login_id == login_id)
            state->pending_login.reset();
    }
    {
        auto ceremony_records = harness.accounts().login_records();
        auto& ceremony = ceremony_records->ceremony;
        if (ceremony && ceremony->generation == generation && ceremony->login_id == login_id)
            ceremony.reset();
    }
    co_return std::move(*cancelled);
}

asio::awaitable<Result<Json>> cancel_uncertain_login(Harness& harness)
{
    auto login_guard = co_await harness.accounts().login_lock().lock();
    {
        auto state = harness.operations().lock();
        if (state->pending_login || state->signed_in)
            co_return std::unexpected(stale_login());
        bool unconfirmed = false;
        {
            auto marker_records = harness.accounts().login_records();
            auto& marker = marker_records->start_marker;
            unconfirmed = marker.unconfirmed && marker.generation == state->connection;
        }
        if (!unconfirmed)
            co_return std::unexpected(stale_login());
        for (auto const& [key, operation] : state->operations) {
            if (engine_state::is_open(operation.state))
                co_return std::unexpected(turn_unresolved());
        }
    }
    // Ending the engine detaches its connection, which forgets the unconfirmed request with it.
    co_await stop_engine(harness);
    co_return Json{{"cancelled_unconfirmed_request", true}, {"runtime_closed", true}};
}

}  // namespace zolk::harness
