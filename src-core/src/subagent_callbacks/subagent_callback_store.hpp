// SubagentCallbackStore: the durable queue of notices from native subagents to their root chats ("callbacks"), and
// the cursor that remembers how far the callback loop has read the harness events. It owns the tables
// zolk_subagent_callbacks and zolk_subagent_callback_meta of app.sqlite3 through a SQLite connection of its own,
// beside the application store's connection to the same file. One lock guards the connection and every operation
// holds it from its first statement to its last; the two connections write the file at the same time, so every
// statement waits up to 5 seconds for the other one. Nothing is kept in memory besides the connection.
//
// A callback moves from "pending" through "dispatching" to a final state ("delivered", "failed", "uncertain",
// "cancelled", "account_changed"); no statement moves a row out of a final state.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/poisoning_mutex.hpp"
#include "foundation/result.hpp"
#include "sqlite/database.hpp"
#include "subagent_callbacks/subagent_callback.hpp"
#include "subagents/subagent_record.hpp"

namespace zolk::subagent_callbacks {

// How long a statement waits for the other connection to the file before it fails.
inline constexpr std::chrono::milliseconds kCallbackStoreBusyTimeout{5'000};
// Longest list the pending and per-root reads give.
inline constexpr std::size_t kCallbackListLimit = 100;

class SubagentCallbackStore {
public:
    // Opens (creating when missing) the database file, creates the two tables when missing and sets the cursor to
    // `initial_cursor` only when it has never been set. Errors: storage_error.
    [[nodiscard]] static Result<std::unique_ptr<SubagentCallbackStore>> open(std::filesystem::path const& path,
                                                                             std::int64_t initial_cursor);

    SubagentCallbackStore(SubagentCallbackStore const&) = delete;
    SubagentCallbackStore& operator=(SubagentCallbackStore const&) = delete;

    // Exclusive use of the connection until the guard goes. storage_busy when an earlier holder ended abnormally.
    [[nodiscard]] Result<PoisoningMutex<sqlite::Database>::Guard> lock();

private:
    explicit SubagentCallbackStore(sqlite::Database db) : m_connection(std::move(db)) {}

    PoisoningMutex<sqlite::Database> m_connection;
};

// Errors: storage_error.
[[nodiscard]] inline Result<std::unique_ptr<SubagentCallbackStore>> open_subagent_callback_store(
    std::filesystem::path const& path, std::int64_t initial_cursor)
{
    return SubagentCallbackStore::open(path, initial_cursor);
}

// "completion", "failure", "approval" or "message".
[[nodiscard]] bool is_subagent_callback_kind(std::string_view kind);

// A callback's identity: the SHA-256 (64 lower-case hex digits) of the compact JSON array of the five texts.
// The account, the parent and the event are left out, so the same child turn and kind for the same profile and
// root always name the same row.
[[nodiscard]] std::string subagent_callback_id(std::string_view profile, std::string_view root, std::string_view child,
                                               std::string_view child_turn, std::string_view kind);

// The highest harness event id the callback loop has examined. Errors: storage_error (also a missing cursor row),
// storage_busy.
[[nodiscard]] Result<std::int64_t> read_callback_cursor(SubagentCallbackStore& store);
// Moves the cursor up to `event_id`; a lower value leaves it. Errors: storage_error, storage_busy.
[[nodiscard]] Result<void> raise_callback_cursor(SubagentCallbackStore& store, std::int64_t event_id);

// Records a pending callback for the subagent's turn; true when a row was inserted, false when the kind is not a
// callback kind, the child turn is empty, the subagent is being stopped (nothing written for these three), or a row
// with the same identity exists already, in whatever state (it is left as it is).
// Errors: storage_error, storage_busy.
[[nodiscard]] Result<bool> record_subagent_callback(SubagentCallbackStore& store, std::string_view profile,
                                                    std::string_view account, subagents::Subagent const& subagent,
                                                    std::string_view child_turn, std::string_view kind,
                                                    std::int64_t event_id);

// At most 100 pending rows, lowest event id first. Errors: storage_error, storage_busy.
[[nodiscard]] Result<std::vector<SubagentCallback>> pending_subagent_callbacks(SubagentCallbackStore& store);
// At most 100 rows of the root in any state, highest event id first. Errors: storage_error, storage_busy.
[[nodiscard]] Result<std::vector<SubagentCallback>> root_subagent_callbacks(SubagentCallbackStore& store,
                                                                            std::string_view root);
// Every dispatching row, in no particular order. Errors: storage_error, storage_busy.
[[nodiscard]] Result<std::vector<SubagentCallback>> dispatching_subagent_callbacks(SubagentCallbackStore& store);

// In one immediate transaction: when every id names a pending row, all of them become "dispatching" with the
// operation and the answer is true; otherwise nothing changes and the answer is false. No ids: true.
// Errors: storage_error, storage_busy.
[[nodiscard]] Result<bool> claim_subagent_callbacks(SubagentCallbackStore& store, std::span<std::string const> ids,
                                                    std::string_view operation);

// Settles the operation's dispatching rows as "delivered", "failed" or "uncertain" with the turn (or none); no
// such row is no error. Errors: callback_state_invalid (409, any other state; nothing touched), storage_error,
// storage_busy.
[[nodiscard]] Result<void> finish_subagent_callbacks(SubagentCallbackStore& store, std::string_view operation,
                                                     std::string_view state, std::optional<std::string_view> turn);

// Cancels the root's pending rows, only the child's when one is given. Errors: storage_error, storage_busy.
[[nodiscard]] Result<void> cancel_pending_subagent_callbacks(SubagentCallbackStore& store, std::string_view root,
                                                             std::optional<std::string_view> child);

// Pending rows recorded for another profile or account become "account_changed". Errors: storage_error,
// storage_busy.
[[nodiscard]] Result<void> mark_callbacks_account_changed(SubagentCallbackStore& store, std::string_view profile,
                                                          std::string_view account);

// Whether some row, in any state, was claimed by the operation. Errors: storage_error, storage_busy.
[[nodiscard]] Result<bool> callback_operation_exists(SubagentCallbackStore& store, std::string_view operation);

}  // namespace zolk::subagent_callbacks
