// The two collection paths of chats and sections: creating a chat, and creating, renaming and deleting the
// person's sections (stored as sessions). Handlers of the path router (api_route.hpp); the router has matched the
// whole path before calling them.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/dispatch/api_route.hpp"

namespace zolk::service {

// POST /api/v2/chats: the body goes whole to the store's chat creation, which checks its own members. Only the
// person may name who opened the chat (`opened_by` present and not null). Answers the created chat with
// `memory_initialization`.
// Errors: consent_required (403) "Solo la persona abre un chat propio en una sección.", and those of the chat
// creation (invalid_input, not_found, state_conflict, storage_error…), unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> create_chat_route(RouteRequest const& request);

// POST /api/v2/sessions with `action` "create" (`id`, `name`), "rename" (`id`, the store reads `name`) or
// "delete" (`id`). Creation answers the section with `memory_initialization`; deletion moves the section's chats
// out of it and then pauses the routines of the chat that led it, answering {"ok", "deleted", "chats_moved"}.
// Errors: invalid_input (409, generic sentence) for an `action` that is missing, not text or none of the three;
// invalid_input (400) "Campos fuera del contrato." / "Falta un campo válido."; and those of the store, the
// memory and the Regente routines, unchanged (a deletion stays done when the pausing fails).
[[nodiscard]] boost::asio::awaitable<Result<Json>> sections_route(RouteRequest const& request);

}  // namespace zolk::service
