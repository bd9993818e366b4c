// Two per-chat actions of the path router that change where and under which name a chat is listed: the person's
// rename, and the move into a section or out of every section. Handlers of the per-chat frame (api_route.hpp),
// which has read the chat first.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/dispatch/api_route.hpp"

namespace zolk::service {

// POST /api/v2/chats/{chat}/name: the person's rename, the body checked by the store (only `name`).
// Errors: consent_required (403) "Solo la persona cambia el nombre de un chat." for any other caller, and those
// of the store's rename (invalid_input, state_conflict, name_person_owned…), unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> chat_name_route(ChatRouteRequest const& request);

// POST /api/v2/chats/{chat}/session with `session_id`: text moves the chat into that section, null or absence
// out of every section. A chat that led its section and no longer does after the move has its Regente routines
// paused. Answers the moved chat.
// Errors: invalid_input (400) "Campos fuera del contrato."; invalid_input (409, generic sentence) for a
// `session_id` that is neither text nor null; and those of the move and the Regente routines, unchanged (the
// move stays done when the pausing fails).
[[nodiscard]] boost::asio::awaitable<Result<Json>> chat_session_route(ChatRouteRequest const& request);

}  // namespace zolk::service
