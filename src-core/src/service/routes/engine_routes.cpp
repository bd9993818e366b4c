#include "service/routes/engine_routes.hpp"

#include <string>

#include "antigravity_engine/cli_install.hpp"
#include "chat_models/chat_model_choices.hpp"
#include "claude_engine/cli_management.hpp"
#include "harness/connection/engine_queries.hpp"
#include "harness/harness.hpp"
#include "service/send/model_choice_check.hpp"
#include "service/dispatch/request_fields.hpp"
#include "service/service.hpp"

namespace zolk::service {

namespace asio = boost::asio;

namespace {

// The action rules of /api/v2/engine; none when `action` names none of them (or is not a text).
std::optional<Result<Json>> run_engine_action(Service& service, Json const& body)
{
    Json const& action = json_member(body, "action");
    auto const& root = service.root();
    if (action == "claude_install")
        return claude_engine::install_claude_cli(root);
    if (action == "antigravity_install")
        return antigravity_engine::install_antigravity_cli(root);
    if (action == "claude_login")
        return claude_engine::claude_login_start(root);
    if (action == "claude_login_code") {
        auto const code = require_str_field(body, "code");
        if (!code)
            return std::unexpected(code.error());
        return claude_engine::claude_login_submit_code(root, *code);
    }
    if (action == "claude_login_cancel")
        return claude_engine::claude_login_cancel(root);
    if (action == "claude_login_reopen")
        return claude_engine::claude_login_reopen(root);
    return std::nullopt;
}

}  // namespace

asio::awaitable<Result<Json>> engine_route_with(RouteRequest const& request, EngineSwitchSettings const& settings)
{
    Json const& body = request.body;
    ZOLK_CO_TRY(require_contract_fields(body, kEngineRouteFields));
    if (auto acted = run_engine_action(request.service, body))
        co_return std::move(*acted);
    if (auto const auxiliary = json_string_member(body, "auxiliary_model"))
        co_return claude_engine::set_auxiliary_model(request.service.root(), *auxiliary);
    ZOLK_CO_TRY_ASSIGN(std::string_view const engine, require_str_field(body, "engine"));
    Json const& wait = json_member(body, "wait");
    if (wait.is_boolean() && wait.get<bool>()) {
        auto checked = co_await switch_engine_checked(request.service, engine, settings);
        co_return checked;
    }
    auto switched = co_await switch_engine(request.service, engine, settings);
    co_return switched;
}

asio::awaitable<Result<Json>> engine_route(RouteRequest const& request)
{
    auto answer = co_await engine_route_with(request, EngineSwitchSettings{});
    co_return answer;
}

asio::awaitable<Result<Json>> models_route(RouteRequest const& request)
{
    Json const& body = request.body;
    Service& service = request.service;
    ZOLK_CO_TRY(require_contract_fields(body, kModelsRouteFields));
    if (!json_member(body, "model").is_null()) {
        auto checked = co_await check_model_choice(service, body);
        ZOLK_CO_TRY(checked);
    }
    ZOLK_CO_TRY_ASSIGN(std::string_view const role, require_str_field(body, "role"));
    std::string const engine(harness::engine_name(*service.harness()));
    co_return chat_models::set_role_default(service.root(), engine, role, body);
}

}  // namespace zolk::service
