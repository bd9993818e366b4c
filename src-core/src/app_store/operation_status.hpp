// The status machine of operations and the chat state that follows each chat's newest operation.
//
// Statuses: "prepared", "sent", "running", "stopping", "uncertain", "approval_required" are open;
// "completed", "failed", "interrupted" are terminal. Moves between open statuses are free; a terminal status
// is final except through `reconcile_action_turn`; two different terminal reports park the operation in
// "uncertain" with a contradiction outcome until the confirmed turn state is read back. A paused chat stays
// paused whatever its operations do.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app_store/forward.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "sqlite/forward.hpp"

namespace zolk::app_store {

// The chat state a status gives its chat; nothing for a status outside the machine ("prepared" included).
[[nodiscard]] std::optional<std::string_view> chat_state_for_status(std::string_view status);
[[nodiscard]] bool is_terminal_status(std::string_view status);

// The one reading of an engine turn's status word as the status of the operation that started the turn: "failed",
// "completed", "interrupted" as they are; "inProgress" gives "running", "interrupting" gives "stopping"; any other
// word (another case included) gives "uncertain".
[[nodiscard]] std::string_view action_status_of(std::string_view turn_state);

// Whether a parsed outcome records a terminal contradiction.
[[nodiscard]] bool has_terminal_conflict(Json const& outcome);

// The state a chat takes from its newest open operation: none gives "ready", "approval_required" stays, any other
// open status (a turn still stopping included) gives "uncertain". Held connection. Errors: storage_error.
[[nodiscard]] Result<std::string> derive_chat_state(sqlite::Database& db, std::string_view chat_id);

// Moves an operation on a connection the caller holds inside its own transaction or savepoint. A turn id means
// the status comes from an event of that turn. Errors: invalid_input (status), not_found (operation),
// state_conflict (turn checks, parked contradiction), storage_error.
[[nodiscard]] Result<void> apply_action_status(sqlite::Database& db, double now_secs, std::string_view operation_id,
                                               std::string_view status, std::optional<std::string_view> turn_id);

// `apply_action_status` under the store's lock in one immediate transaction. Errors: as above, storage_busy.
[[nodiscard]] Result<void> set_action_status(AppStore& store, std::string_view operation_id, std::string_view status,
                                             std::optional<std::string_view> turn_id = std::nullopt);

// Applies a turn state read back from the engine: lifts a terminal status or a contradiction and applies the
// confirmed state, both in one transaction so a refusal leaves the operation as it was.
// Errors: invalid_input (confirmed status), not_found, state_conflict (turn not the bound one), storage_busy,
// storage_error.
[[nodiscard]] Result<void> reconcile_action_turn(AppStore& store, std::string_view operation_id,
                                                 std::string_view confirmed_status, std::string_view turn_id);

// The status, or nothing when the operation does not exist. Errors: storage_busy, storage_error.
[[nodiscard]] Result<std::optional<std::string>> read_action_status(AppStore& store, std::string_view operation_id);

enum class ChatPause { Pause, Resume };

// The person's pause or resume of a chat and of its project (every chat of a paused project pauses with it).
// Answers the chat detail with messages. Errors: not_found, the project read's errors, storage_busy,
// storage_error.
[[nodiscard]] Result<Json> set_chat_paused(AppStore& store, std::string_view chat_id, ChatPause change);

}  // namespace zolk::app_store
