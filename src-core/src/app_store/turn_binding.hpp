// Binding a chat to its engine thread and working folder, and an operation to the turn the engine confirmed.
// Each link is set once: the same value again is accepted, another value is refused.
#pragma once

#include <string_view>

#include "app_store/forward.hpp"
#include "foundation/result.hpp"

namespace zolk::app_store {

// 1 to 150 bytes, no control character.
[[nodiscard]] bool is_valid_engine_identity(std::string_view id);
// An absolute, lexically canonical POSIX path of valid UTF-8, at most 4,000 bytes, no control character.
[[nodiscard]] bool is_valid_chat_folder(std::string_view folder);

// Errors: invalid_input (thread id), not_found (chat), state_conflict (another thread), storage_busy,
// storage_error (also a thread already bound to another chat).
[[nodiscard]] Result<void> bind_chat_thread(AppStore& store, std::string_view chat_id, std::string_view thread_id);

// Errors: invalid_input (folder), not_found (chat), state_conflict (another folder), storage_busy, storage_error.
[[nodiscard]] Result<void> bind_chat_folder(AppStore& store, std::string_view chat_id, std::string_view folder);

// Binds the operation and the person's message that shares its id to the turn.
// Errors: invalid_input (turn id), not_found (operation), state_conflict (finished operation without a turn,
// another turn, turn of another operation), storage_busy, storage_error.
[[nodiscard]] Result<void> bind_action_turn(AppStore& store, std::string_view operation_id, std::string_view turn_id);

}  // namespace zolk::app_store
