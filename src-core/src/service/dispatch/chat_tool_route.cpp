#include "service/dispatch/chat_tool_route.hpp"

#include "async/async_mutex.hpp"
#include "chat_tools/tool_bindings.hpp"
#include "harness/threads/attached_tools.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
#include "service/dispatch/api_path_router.hpp"
#include "service/service.hpp"
#include "service/service_errors.hpp"
#include "update/update_gate.hpp"

namespace zolk::service {
namespace {

// The turn is read under the harness's state lock, held only for the reading.
bool binding_is_current(Service& service, chat_tools::ToolCaller const& binding)
{
    if (!harness::attached_chat_tools(*service.harness()))
        return false;
    auto const state = service.harness()->operations().lock();
    return chat_tools::tool_call_in_active_turn(*state, binding);
}

}  // namespace

boost::asio::awaitable<Result<Json>> route_chat_tool_request(Service& service, chat_tools::ToolCaller const& binding,
                                                             std::string_view path, Json const& body)
{
    auto& gate = service.update_gate();
    auto const transitions_at_entry = update::update_gate_transitions(gate);
    // Kept alive by this call, so a service torn down meanwhile cannot take the lock away from under the guard.
    auto const route_lock = service.route_lock();
    auto const held = co_await route_lock->lock();
    if (update::update_gate_transitions(gate) != transitions_at_entry || update::update_gate_applying(gate))
        co_return std::unexpected(update_transition());
    if (!binding_is_current(service, binding))
        co_return std::unexpected(harness::stale_turn());
    co_return co_await dispatch_api_route(service, path, body, CallerKind::agent);
}

}  // namespace zolk::service
