// The person's messages beside the engine's own record of the thread, kept consistent in `desktop_messages`:
// the pending list of the timeline, the write of a confirmed read of the engine thread, and the store of an
// assistant message streamed as an engine event.
//
// Rows of `desktop_messages` by origin: "user" (the person's send, id = operation id), "native_history" (an
// engine item without a local match, id "native-cache-" + SHA-256 hex of "<chat id>:<item id>") and "codex" (a
// streamed assistant message, id a random UUID). The pair (chat_id, item_id) is unique and both engine writers
// use it as their conflict target.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "app_store/forward.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "sqlite/forward.hpp"

namespace zolk {
class Clock;
}

namespace zolk::app_store {

// Longest engine item or turn id, in bytes, and longest engine message body, in characters.
inline constexpr std::size_t kNativeIdMaxBytes = 200;
inline constexpr std::size_t kNativeBodyMaxChars = 500'000;

// The person's messages of the chat whose operation is still open and that no engine item holds yet, oldest
// first: objects with `id`, `body`, `turn_id`, `operation_id`, `status`, `created_at`, and `role` "user",
// `origin` "Zolk", `source` "pending_local".
// Errors: not_found "Este chat no existe.", storage_busy, storage_error.
[[nodiscard]] Result<Json> list_open_user_messages(AppStore& store, std::string_view chat_id);

// Writes a confirmed read of the engine thread (`NativeHistoryRead`: `source` "codex", `confirmed` true,
// `messages`, `turns`) into the chat's messages, all or nothing. The person's messages are matched to the
// engine's items by `client_id` (the operation id the engine echoes) or, when a turn holds a single user
// message, by turn; a matched message keeps its id and origin. Other items become "native_history" rows,
// updated in place by later reads. The whole read is checked before the store is locked.
// Errors: invalid_input (a read that is not confirmed, malformed turns, items or contents), state_conflict
// (a repeated turn, a message not of this read, a read of another thread, an ambiguous or differently bound
// local match, an item held by a local row), not_found "Este chat no existe.", storage_busy, storage_error.
[[nodiscard]] Result<void> apply_native_history(AppStore& store, std::string_view chat_id, std::string_view thread_id,
                                                Json const& read);

// Stores an assistant message that arrived as an engine event as a "codex" row stamped with `clock`; a later
// event for the same item changes only its body. Runs on a connection the caller has locked and put inside a
// transaction or savepoint; writes nothing when a check fails.
// Errors: invalid_input "El mensaje del motor no es válido." (item id not 1 to 200 bytes, body over 500,000
// characters), not_found "Este chat no existe.", storage_error.
[[nodiscard]] Result<void> upsert_engine_message(sqlite::Database& db, Clock const& clock, std::string_view chat_id,
                                                 std::string_view body, std::string_view item_id,
                                                 std::optional<std::string_view> turn_id);

}  // namespace zolk::app_store
