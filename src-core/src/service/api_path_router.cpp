#include "service/api_path_router.hpp"

#include <utility>

#include "app_store/profile.hpp"
#include "foundation/path_text.hpp"
#include "service/action_routes.hpp"
#include "service/chat_action_frame.hpp"
#include "service/engine_readiness.hpp"
#include "service/request_fields.hpp"
#include "service/service.hpp"
#include "update/update_gate.hpp"

namespace zolk::service {
namespace {

constexpr std::size_t kDecisionIdMaxBytes = 120;

CoreError consent_refusal(std::string_view sentence) { return core_error("consent_required", sentence, 403); }

boost::asio::awaitable<Result<Json>> run_route(ApiRoute const& route, RouteRequest const& request)
{
    auto checked = apply_route_rules(route.rules, request);
    if (!checked)
        co_return std::unexpected(std::move(checked).error());
    if (route.handler == nullptr)
        co_return std::unexpected(route_not_available());
    co_return co_await route.handler(request);
}

// The import routes answer only once the welcome is completed, whatever the rest of the path names.
Result<void> require_completed_onboarding(Service& service)
{
    ZOLK_TRY_ASSIGN(Json const personalization, app_store::read_personalization(*service.store));
    if (personalization.is_object()) {
        auto const completed = personalization.find("completed");
        if (completed != personalization.end() && completed->is_boolean() && completed->get<bool>())
            return {};
    }
    return std::unexpected(
        core_error("import_onboarding_required", "Completa la bienvenida antes de importar.", 409));
}

boost::asio::awaitable<Result<Json>> route_import(RouteRequest const& request)
{
    auto completed = require_completed_onboarding(request.service);
    if (!completed)
        co_return std::unexpected(std::move(completed).error());
    auto const* route = find_exact_route(import_routes(), request.path);
    if (route == nullptr)
        co_return std::unexpected(not_found("Ruta desconocida."));
    co_return co_await run_route(*route, request);
}

// The person is tested first; then the id (the rest of the path) must be 1 to 120 bytes without a "/".
boost::asio::awaitable<Result<Json>> route_decision(RouteRequest const& request)
{
    auto const& route = decision_route();
    auto checked = apply_route_rules(route.rules, request);
    if (!checked)
        co_return std::unexpected(std::move(checked).error());
    auto const id = request.path.substr(kDecisionsPrefix.size());
    if (id.empty() || id.size() > kDecisionIdMaxBytes || id.find('/') != std::string_view::npos)
        co_return std::unexpected(core_error_for_code("invalid_input"));
    if (route.handler == nullptr)
        co_return std::unexpected(route_not_available());
    co_return co_await route.handler(request);
}

bool has_prefix(std::string_view path, std::string_view prefix)
{
    return path.size() >= prefix.size() && path.starts_with(prefix);
}

}  // namespace

CoreError route_not_available()
{
    return core_error("not_available", "Esta acción todavía no está implementada.", 503);
}

Json ok_answer() { return Json{{"ok", true}}; }

Json seen_answer() { return Json{{"seen", true}}; }

Result<void> apply_route_rules(RouteRules const& rules, RouteRequest const& request)
{
    bool const agent = !request.from_person();
    if (rules.caller == CallerRule::person_first && agent)
        return std::unexpected(consent_refusal(rules.refusal));
    if (rules.contract) {
        ZOLK_TRY(require_contract_fields(request.body, *rules.contract));
    }
    if (rules.caller == CallerRule::person_after_fields && agent)
        return std::unexpected(consent_refusal(rules.refusal));
    if (rules.caller == CallerRule::hook && agent && rules.person_only_when != nullptr &&
        rules.person_only_when(request))
        return std::unexpected(consent_refusal(rules.refusal));
    return {};
}

boost::asio::awaitable<Result<Json>> dispatch_api_route(Service& service, std::string_view path, Json const& body,
                                                        CallerKind caller)
{
    RouteRequest const request{.service = service,
                               .path = path,
                               .body = body,
                               .caller = caller,
                               .segments = split_request_path(path)};
    // The updater reports readiness through this one path while the gate refuses everything else.
    if (path == kUpdateReadyPath)
        co_return co_await run_route(update_ready_route(), request);
    auto admitted = update::guard_update_gate(*service.update_gate);
    if (!admitted)
        co_return std::unexpected(std::move(admitted).error());

    if (has_prefix(path, kImportsPrefix))
        co_return co_await route_import(request);
    if (auto const* route = find_exact_route(first_exact_routes(), path))
        co_return co_await run_route(*route, request);
    if (has_prefix(path, kDecisionsPrefix))
        co_return co_await route_decision(request);
    // For any other caller this path is an unknown chat action of the frame below.
    if (request.from_person() && segments_fit(artifacts_route().path, request.segments))
        co_return co_await run_route(artifacts_route(), request);
    if (auto const* route = find_exact_route(second_exact_routes(), path))
        co_return co_await run_route(*route, request);
    for (auto const& route : segment_routes()) {
        if (segments_fit(route.path, request.segments))
            co_return co_await run_route(route, request);
    }
    if (is_chat_action_path(request.segments))
        co_return co_await dispatch_chat_action(request);
    co_return std::unexpected(route_not_available());
}

boost::asio::awaitable<Result<Json>> answer_after_readiness_reset(Service& service, Result<Json> answer)
{
    if (answer)
        co_await reset_engine_state_cache(service.readiness);
    co_return answer;
}

}  // namespace zolk::service
