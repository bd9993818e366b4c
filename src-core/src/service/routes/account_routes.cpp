#include "service/routes/account_routes.hpp"

#include <span>
#include <string>

#include "app_store/profile.hpp"
#include "async/blocking_work.hpp"
#include "harness/accounts/engine_login.hpp"
#include "harness/accounts/engine_logout.hpp"
#include "harness/harness.hpp"
#include "service/engine/account_actions.hpp"
#include "service/dispatch/api_path_router.hpp"
#include "service/engine/engine_readiness.hpp"
#include "service/memory_initialization.hpp"
#include "service/dispatch/request_fields.hpp"
#include "service/service.hpp"

namespace zolk::service {

namespace asio = boost::asio;

namespace {

constexpr std::span<std::string_view const> kNoFields{};

}  // namespace

asio::awaitable<Result<Json>> accounts_route(RouteRequest const& request)
{
    ZOLK_CO_TRY(require_contract_fields(request.body, kAccountsRouteFields));
    auto outcome = co_await handle_accounts_action(request.service, request.body);
    co_return co_await answer_after_readiness_reset(request.service, std::move(outcome));
}

asio::awaitable<Result<Json>> login_route(RouteRequest const& request)
{
    ZOLK_CO_TRY(require_contract_fields(request.body, kLoginRouteFields));
    Json const& consent = json_member(request.body, "consent");
    bool const agreed = consent.is_boolean() && consent.get<bool>();
    auto outcome = co_await harness::start_engine_login(request.service.harness(), agreed);
    co_return co_await answer_after_readiness_reset(request.service, std::move(outcome));
}

asio::awaitable<Result<Json>> login_cancel_route(RouteRequest const& request)
{
    ZOLK_CO_TRY(require_contract_fields(request.body, kLoginCancelRouteFields));
    ZOLK_CO_TRY_ASSIGN(std::string_view const login_id, require_str_field(request.body, "login_id"));
    auto outcome = co_await harness::cancel_engine_login(*request.service.harness(), std::string(login_id));
    co_return co_await answer_after_readiness_reset(request.service, std::move(outcome));
}

asio::awaitable<Result<Json>> login_pending_route(RouteRequest const& request)
{
    ZOLK_CO_TRY(require_contract_fields(request.body, kNoFields));
    co_return harness::pending_login_ceremony(*request.service.harness());
}

asio::awaitable<Result<Json>> login_cancel_uncertain_route(RouteRequest const& request)
{
    ZOLK_CO_TRY(require_contract_fields(request.body, kNoFields));
    auto outcome = co_await harness::cancel_uncertain_login(*request.service.harness());
    co_return co_await answer_after_readiness_reset(request.service, std::move(outcome));
}

asio::awaitable<Result<Json>> account_logout_route(RouteRequest const& request)
{
    ZOLK_CO_TRY(require_contract_fields(request.body, kNoFields));
    auto outcome = co_await harness::logout_engine_account(request.service.harness());
    co_return co_await answer_after_readiness_reset(request.service, std::move(outcome));
}

asio::awaitable<Result<Json>> profile_route(RouteRequest const& request)
{
    Service& service = request.service;
    Json const engine_state =
        co_await read_engine_state(service.readiness(), service.harness(), service.update_gate(), Freshness::MayReuse);
    if (json_member(engine_state, "state") != "connected")
        co_return std::unexpected(auth_required());
    co_return co_await async::run_blocking([&service, &request] {
        return attach_memory_initialization(service, app_store::check_welcome_stage(service.store(), request.body));
    });
}

}  // namespace zolk::service
