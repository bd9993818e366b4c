// The per-chat frame of the path router: /api/v2/chats/{chat_id}/{action}, six pieces exactly. The chat is read
// before the action is looked at, so a missing chat answers the same whatever the action's name; the action is
// then found by its exact name among the chat actions of every area (routes/route_tables.hpp) and runs after its
// caller rule and contract, with the chat's record in hand.
#pragma once

#include <span>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/dispatch/api_route.hpp"

namespace zolk::service {

// Six pieces: the empty one, "api", "v2", "chats", a chat id (any text) and an action name (any text).
[[nodiscard]] bool is_chat_action_path(std::span<std::string_view const> segments);

// Runs the chat action of a request whose path has the per-chat form.
// Errors: the chat read's (not_found (404) "Este chat no existe.", storage_busy, storage_error); not_found (404)
// "Acción desconocida." for a name no chat action has; consent_required (403) and invalid_input (400) from the
// action's rules; not_available (503) for an action whose handler is not built yet; the handler's errors.
[[nodiscard]] boost::asio::awaitable<Result<Json>> dispatch_chat_action(RouteRequest const& request);

}  // namespace zolk::service
