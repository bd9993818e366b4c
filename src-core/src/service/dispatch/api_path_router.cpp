#include "service/dispatch/api_path_router.hpp"

#include <utility>

#include "async/blocking_work.hpp"
#include "foundation/path_text.hpp"
#include "service/dispatch/chat_action_frame.hpp"
#include "service/engine/engine_readiness.hpp"
#include "service/dispatch/request_fields.hpp"
#include "service/routes/route_match.hpp"
#include "service/routes/route_tables.hpp"
#include "service/service.hpp"
#include "update/update_gate.hpp"

namespace zolk::service {
namespace {

CoreError consent_refusal(std::string_view sentence) { return consent_required(sentence); }

boost::asio::awaitable<Result<Json>> run_route(ApiRoute const& route, RouteRequest const& request)
{
    auto checked = apply_route_rules(route.rules, request.caller, request.body);
    if (!checked)
        co_return std::unexpected(std::move(checked).error());
    if (route.handler == nullptr)
        co_return std::unexpected(route_not_available());
    co_return co_await route.handler(request);
}

// A zone answers only once it admits the request, whatever the rest of the path names; then only its exact paths.
boost::asio::awaitable<Result<Json>> route_zone(RouteZone const& zone, RouteRequest const& request)
{
    if (zone.admit != nullptr) {
        auto admitted = co_await async::run_blocking([&] { return zone.admit(request.service); });
        if (!admitted)
            co_return std::unexpected(std::move(admitted).error());
    }
    for (auto const& route : zone.routes) {
        if (route.path == request.path)
            co_return co_await run_route(route, request);
    }
    co_return std::unexpected(not_found("Ruta desconocida."));
}

// The caller is tested first; then the id (the rest of the path) must obey the row's id rule.
boost::asio::awaitable<Result<Json>> route_prefix(ApiRoute const& route, RouteRequest const& request)
{
    auto checked = apply_route_rules(route.rules, request.caller, request.body);
    if (!checked)
        co_return std::unexpected(std::move(checked).error());
    auto const id = request.path.substr(form_prefix(route.path).size());
    if (!id_fits(id, 1, route.max_id_bytes))
        co_return std::unexpected(invalid_input(kGenericErrorMessage, 409));
    if (route.handler == nullptr)
        co_return std::unexpected(route_not_available());
    co_return co_await route.handler(request);
}

}  // namespace

CoreError route_not_available()
{
    return not_available();
}

Json ok_answer() { return Json{{"ok", true}}; }

Json seen_answer() { return Json{{"seen", true}}; }

Result<void> apply_route_rules(RouteRules const& rules, CallerKind caller, Json const& body)
{
    bool const agent = caller != CallerKind::person;
    if (rules.caller == CallerRule::person_first && agent)
        return std::unexpected(consent_refusal(rules.refusal));
    if (rules.contract) {
        ZOLK_TRY(require_contract_fields(body, *rules.contract));
    }
    if (rules.caller == CallerRule::person_after_fields && agent)
        return std::unexpected(consent_refusal(rules.refusal));
    if (rules.caller == CallerRule::hook && agent && rules.person_only_when != nullptr && rules.person_only_when(body))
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
    RouteTables const& tables = route_tables();
    ApiRoute const* const exact = tables.exact_route(path);
    // The updater reports readiness through its one path while the gate refuses everything else.
    if (exact != nullptr && exact->gate == UpdateGateRule::skipped)
        co_return co_await run_route(*exact, request);
    auto admitted = update::guard_update_gate(service.update_gate());
    if (!admitted)
        co_return std::unexpected(std::move(admitted).error());

    if (auto const* zone = tables.zone_beneath(path))
        co_return co_await route_zone(*zone, request);
    if (exact != nullptr)
        co_return co_await run_route(*exact, request);
    for (auto const* route : tables.prefix_routes()) {
        if (beneath_prefix(route->path, path))
            co_return co_await route_prefix(*route, request);
    }
    for (auto const* route : tables.segment_routes()) {
        if (route->path_for == PathFor::person && !request.from_person())
            continue;
        if (segments_fit(route->path, request.segments))
            co_return co_await run_route(*route, request);
    }
    if (is_chat_action_path(request.segments))
        co_return co_await dispatch_chat_action(request);
    co_return std::unexpected(route_not_available());
}

boost::asio::awaitable<Result<Json>> answer_after_readiness_reset(Service& service, Result<Json> answer)
{
    if (answer)
        co_await reset_engine_state_cache(service.readiness());
    co_return answer;
}

}  // namespace zolk::service
