// The per-chat actions of the path router that act on the chat's engine turns: answering an approval the engine
// asked for, reconciling the chat with its engine thread, interrupting the running turn, and the person's request
// for a turn's deliverables. Handlers of the router (api_route.hpp); all but the deliverables run inside the
// per-chat frame, which has read the chat first.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/dispatch/api_route.hpp"

namespace zolk::service {

// POST /api/v2/chats/{chat}/approval with `request_id` and `decision`: the person's answer to the engine's
// pending approval on the chat's thread. Answers {"applied": true}.
// Errors: invalid_input (400) "Campos fuera del contrato."; consent_required (403) "Solo la persona responde una
// aprobación." for an agent; thread_denied (409) for a chat without an engine thread; invalid_input (400) "Falta
// un campo válido."; and those of the answer (stale_approval, approval_denied, disconnected…), unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> chat_approval_route(ChatRouteRequest const& request);

// POST /api/v2/chats/{chat}/reconcile with `{}`: rereads the chat's engine thread, settles the turns a restart
// cut, and answers the chat's live record.
// Errors: invalid_input (400) "Campos fuera del contrato.", and those of the reconciliation and the live read.
[[nodiscard]] boost::asio::awaitable<Result<Json>> chat_reconcile_route(ChatRouteRequest const& request);

// POST /api/v2/chats/{chat}/interrupt with `{}` (a body naming the operation is the dispatcher's): stops the
// chat's running turn (chat_turn_stop.hpp) and answers the chat's live record.
// Errors: invalid_input (400) "Campos fuera del contrato.", and those of the stop and the live read.
[[nodiscard]] boost::asio::awaitable<Result<Json>> chat_interrupt_route(ChatRouteRequest const& request);

// POST /api/v2/chats/{chat}/artifacts with `turn_id`, from the person only (the router takes it before the
// per-chat frame and without reading the chat): delivers the turn's results to the person.
// Errors: not_found (404) "Acción desconocida." for any other caller; invalid_input (400) "Campos fuera del
// contrato." / "Falta un campo válido."; not_available (503) while the artifact delivery is not built.
[[nodiscard]] boost::asio::awaitable<Result<Json>> chat_artifacts_route(RouteRequest const& request);

}  // namespace zolk::service
