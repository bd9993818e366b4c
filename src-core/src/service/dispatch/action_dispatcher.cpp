#include "service/dispatch/action_dispatcher.hpp"

#include <optional>

#include "async/async_mutex.hpp"
#include "async/blocking_work.hpp"
#include "foundation/path_text.hpp"
#include "remote_access/remote_notify.hpp"
#include "service/dispatch/api_path_router.hpp"
#include "service/dispatch/request_fields.hpp"
#include "service/routes/route_match.hpp"
#include "service/routes/route_tables.hpp"
#include "service/service.hpp"
#include "service/service_errors.hpp"
#include "update/update_errors.hpp"
#include "update/update_gate.hpp"

namespace zolk::service {
namespace {

std::optional<std::string_view> action_text(Json const& body)
{
    if (!body.is_object())
        return std::nullopt;
    auto const found = body.find("action");
    if (found == body.end() || !found->is_string())
        return std::nullopt;
    return std::string_view(found->get_ref<std::string const&>());
}

bool takes_path(ActionRoute const& route, ActionRequest const& request)
{
    if (!route.body_key.empty() && !(request.body.is_object() && request.body.contains(route.body_key)))
        return false;
    for (auto const path : route.paths) {
        if (segments_fit(path, request.segments))
            return true;
    }
    return false;
}

Result<void> apply_guards(RouteGuards const& guards, ActionRequest const& request)
{
    if (guards.contract) {
        ZOLK_TRY(require_contract_fields(request.body, *guards.contract));
    }
    if (guards.admission) {
        ZOLK_TRY(update::guard_update_gate(request.service.update_gate()));
    }
    if (guards.transition) {
        ZOLK_TRY(check_transition(request));
    }
    return {};
}

// The step of `route` for this request: none when the route does not take it, a refusal when the route owns the
// path but not the action.
Result<RouteStep const*> choose_step(ActionRoute const& route, ActionRequest const& request)
{
    if (!takes_path(route, request))
        return nullptr;
    ZOLK_TRY(apply_guards(route.before, request));
    if (route.actions.empty())
        return &route.otherwise;
    if (auto const action = action_text(request.body)) {
        for (auto const& [name, step] : route.actions) {
            if (name == *action)
                return &step;
        }
    }
    switch (route.other) {
    case OtherAction::refuse:
        return std::unexpected(invalid_input(kGenericErrorMessage, 409));
    case OtherAction::pass:
        return nullptr;
    case OtherAction::run:
        break;
    }
    return &route.otherwise;
}

// A step that acts with the person's standing refuses an agent before its guards.
boost::asio::awaitable<Result<Json>> run_step(RouteStep const& step, ActionRequest const& request)
{
    auto allowed = apply_route_rules(step.rules, request.caller, request.body);
    if (!allowed)
        co_return std::unexpected(std::move(allowed).error());
    auto guarded = apply_guards(step.guards, request);
    if (!guarded)
        co_return std::unexpected(std::move(guarded).error());
    if (step.handler == nullptr)
        co_return std::unexpected(route_not_available());
    co_return co_await step.handler(request);
}

// One forwarded request at a time: the update checks are made once the lock is held, so a request that waited
// meets the gate as it is when its turn comes. The lock is released when the router's answer is complete.
boost::asio::awaitable<Result<Json>> forward_to_router(ActionRequest const& request)
{
    auto const held = co_await request.route_lock.lock();
    auto& gate = request.service.update_gate();
    if (update::update_gate_transitions(gate) != request.transition_at_entry || update::update_gate_applying(gate))
        co_return std::unexpected(update_transition());
    co_return co_await dispatch_api_route(request.service, request.path, request.body, request.caller);
}

}  // namespace

Result<void> check_transition(ActionRequest const& request)
{
    if (update::update_gate_transitions(request.service.update_gate()) != request.transition_at_entry)
        return std::unexpected(update_transition());
    return {};
}

boost::asio::awaitable<Result<Json>> dispatch_chat_method(Service& service, async::AsyncMutex& route_lock,
                                                         ServiceRequest request)
{
    auto& gate = service.update_gate();
    ActionRequest state{.service = service,
                        .route_lock = route_lock,
                        .path = request.path,
                        .body = request.body,
                        .caller = request.caller,
                        .segments = {},
                        .transition_at_entry = update::update_gate_transitions(gate)};
    if (update::update_gate_applying(gate))
        co_return std::unexpected(update::update_applying_generic());
    state.segments = split_request_path(state.path);

    for (auto const* route : route_tables().actions()) {
        auto chosen = choose_step(*route, state);
        if (!chosen)
            co_return std::unexpected(std::move(chosen).error());
        if (*chosen != nullptr)
            co_return co_await run_step(**chosen, state);
    }
    co_return co_await forward_to_router(state);
}

CoreError output_not_found_error() { return not_found("Esa salida ya no está en este chat."); }

boost::asio::awaitable<Result<Json>> handle_service_request(Service& service, std::string_view path,
                                                            Json const& body)
{
    // Kept alive by this call, so the lock outlives every guard and waiter of it.
    auto const route_lock = service.route_lock();
    auto answer = co_await dispatch_chat_method(service, *route_lock, ServiceRequest{path, body, CallerKind::person});
    if (answer)
        co_await async::run_blocking(
            [&service, path] { remote_access::remote_notify(&service.remote(), service.store(), path); });
    co_return answer;
}

}  // namespace zolk::service
