// The chat tools' entry into the path router: how an agent's tool call runs a route (a tool that creates a chat
// goes through /api/v2/chats, for example). The call waits its turn for the service's route lock like every routed
// request, is refused when an update application ended or is under way, or when the calling turn is no longer
// current, and otherwise runs the router as an agent, so every person-only refusal applies to it.
#pragma once

#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/forward.hpp"

namespace zolk::chat_tools {
struct ToolCaller;
}

namespace zolk::service {

// Runs `path` with `body` through the router for the agent whose call `binding` resolved. The route lock is held
// from the moment it is granted until the router has answered, and released on every way out. `path` and `body`
// must outlive the awaited call.
// Errors: update_transition (409, generic sentence) when an update application ended since the call arrived or one
// is under way once the lock is held; stale_turn (409, generic sentence) when no chat tools are attached to the
// harness or the binding's turn is no longer its chat's current turn; every answer of the router, unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> route_chat_tool_request(Service& service,
                                                                          chat_tools::ToolCaller const& binding,
                                                                          std::string_view path, Json const& body);

}  // namespace zolk::service
