// What the application store keeps about each chat's stored engine history: the fill state of the copy, whether
// a settled turn is missing from it, the engine state stored with each turn, and the chat's operations that
// have a turn.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_store/forward.hpp"
#include "foundation/result.hpp"
#include "sqlite/forward.hpp"

namespace zolk::history_store {

struct HistoryChatState {
    std::string thread_id;  // the engine thread the copy was read from
    bool stale = false;     // engine events reached the chat that the copy may not hold
    std::int64_t event_cursor = 0;
};

// An operation of the chat that the engine confirmed as a turn.
struct TurnOperation {
    std::string operation_id;
    std::string turn_id;
};

// None when the chat's history was never stored.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<std::optional<HistoryChatState>> read_history_chat_state(app_store::AppStore& store,
                                                                              std::string_view chat_id);

// Every chat with stored history, by chat id.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<std::map<std::string, HistoryChatState, std::less<>>> list_history_chat_states(
    app_store::AppStore& store);

// True when an operation of the chat settled (completed, failed, interrupted) after the last fill and the stored
// copy does not show its turn as settled. Never true for a chat whose history was never stored.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<bool> history_needs_refill(app_store::AppStore& store, std::string_view chat_id);

// Turn id to the text of the `engine_state` member of its stored entry, for the turns whose entry has one.
// Errors: storage_busy, storage_error (also an `engine_state` that is a JSON number or boolean).
[[nodiscard]] Result<std::map<std::string, std::string, std::less<>>> list_turn_engine_states(
    app_store::AppStore& store, std::string_view chat_id);

// The chat's operations that have a turn id, in the order the database yields them.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<std::vector<TurnOperation>> list_turn_operations(app_store::AppStore& store,
                                                                      std::string_view chat_id);
// The same on a connection the caller already holds (inside its own transaction); takes no lock.
// Errors: storage_error.
[[nodiscard]] Result<std::vector<TurnOperation>> list_turn_operations_locked(sqlite::Database& db,
                                                                             std::string_view chat_id);

}  // namespace zolk::history_store
