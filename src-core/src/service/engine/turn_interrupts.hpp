// Stopping running engine turns from a chat: the chat's own turn together with the native subagents under its
// thread and the turns it delegated to other chats, or the current turn of one native subagent. The chat's stop
// answers at once and leaves the engine work to background tasks; the subagent's stop awaits the engine's answer.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::service {

struct ActionRequest;

// POST /api/v2/chats/{chat}/interrupt with `operation_id` and `turn_id`, once the dispatcher's guards passed. Marks
// the turn interrupting and the stored operation "stopping" (or, when the turn had already ended, lets the chat's
// reconciliation settle it), starts the engine interrupt, the stop of the live subagents under the chat's thread
// and of the delegated turns below the operation, cancels the subagent callbacks waiting under the thread, and
// answers the chat's live record with `stop_requested`, `stop_confirmed`, `stop_operation_id` and `stop_turn_id`.
// The operation is found by its id among all of the chat's operations, not only its newest ones.
// Errors: invalid_input (400, a field missing or not text), not_found (the chat), stale_turn (the chat has no such
// operation with that turn, the chat has no thread, or the harness no longer has the turn and nothing could be
// settled), uncertain (the turn's outcome is contradictory), and those of the stores, the
// reconciliation and the live read, unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> chat_turn_interrupt(ActionRequest const& request);

// POST /api/v2/chats/{chat}/subagents/{thread}/interrupt with `turn_id`, once the dispatcher's guards passed. Asks
// the engine to stop that subagent's turn and cancels the callbacks waiting for it; answers {stop_requested true,
// stop_confirmed false, resend false}.
// Errors: not_found (the chat), thread_denied (the chat has no thread of this profile), invalid_input (400),
// stale_turn (no live subagent turn of the chat matches), stale_connection (the engine restarted meanwhile), and
// those of the journal, the engine request and the callback store, unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> subagent_turn_interrupt(ActionRequest const& request);

}  // namespace zolk::service
