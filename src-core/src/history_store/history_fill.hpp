// Writing the chat's copy of its engine history: the fill after a read of the engine thread (which, the first
// time, also adds the chat's own messages that the engine's history lacks), the entries produced by engine events,
// and the one upsert both use. Rows are only inserted or merged, never deleted; a new row is placed between the
// stored ones so that the stored order follows the order of the list written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_store/forward.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "sqlite/forward.hpp"

namespace zolk::history_store {

// The two history tables the upsert writes; each fixes its table name and key columns, so no SQL text is ever
// assembled from a caller's text.
enum class HistoryTable {
    Items,  // zolk_history_items, keyed by "turn_id,item_id"
    Turns,  // zolk_history_turns, keyed by "turn_id"
};

// An entry with the values of its key columns, in column order. Both point into the caller's list.
struct KeyedHistoryEntry {
    std::vector<std::string_view> key;
    Json const* entry = nullptr;
};

// Entries built from the application store's own messages, placed before the engine's on a first fill.
struct LocalHistoryEntries {
    std::vector<Json> items;
    std::vector<Json> turns;
};

// Stores the `timeline` entries (`item_entries`) and the `turns` entries of a thread read just converted, and
// marks the chat as filled from `thread_id` up to `event_cursor` (the cursor never moves back). The first fill of
// a chat also adds its stored messages that the engine's history lacks. All or nothing, under the store's lock.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<void> mark_history_filled(app_store::AppStore& store, std::string_view chat_id,
                                               std::string_view thread_id, std::span<Json const> item_entries,
                                               std::span<Json const> turn_entries, std::int64_t event_cursor);

// The entries that engine events produced, on a connection the caller holds inside its own transaction (it
// opens none and rolls nothing back). A chat that was never filled is left alone. The cursor only moves forward;
// `stale` true marks the copy as possibly incomplete until the next fill.
// Errors: storage_error.
[[nodiscard]] Result<void> apply_history_events(sqlite::Database& db, std::string_view chat_id,
                                                std::span<Json const> item_entries, std::span<Json const> turn_entries,
                                                std::int64_t event_cursor, bool stale);

// Upserts the item entries keyed by their non-empty `turn_id` and `item_id`, then the turn entries keyed by their
// non-empty `id`; other entries are skipped. A key repeated in one list that has no row yet fails on the table's
// primary key. On a connection the caller holds.
// Errors: storage_error.
[[nodiscard]] Result<void> write_history_entries(sqlite::Database& db, std::string_view chat_id,
                                                 std::span<Json const> item_entries,
                                                 std::span<Json const> turn_entries);

// The chat's messages that the given engine entries do not cover, as item entries of source "zolk_store", with
// one turn entry per turn they name; both empty when none of them has a turn. Messages of operations still under
// way are left out. On a connection the caller holds.
// Errors: storage_error.
[[nodiscard]] Result<LocalHistoryEntries> local_history_entries(sqlite::Database& db, std::string_view chat_id,
                                                                std::span<Json const> item_entries,
                                                                std::span<Json const> turn_entries);

// Merges each entry with its stored row (writing only when that changes it) or inserts it at its place among the
// stored rows. On a connection the caller holds.
// Errors: storage_error.
[[nodiscard]] Result<void> upsert_history_rows(sqlite::Database& db, HistoryTable table, std::string_view chat_id,
                                               std::span<KeyedHistoryEntry const> entries);

// Two objects: the stored one with every non-null member of the incoming one set on it. Anything else: the
// incoming entry.
[[nodiscard]] Json merge_history_entry(Json const& stored, Json const& incoming);

// "turn_id,item_id" from parameter 2 gives "turn_id=?2 AND item_id=?3".
[[nodiscard]] std::string key_match_clause(std::string_view key_columns, std::size_t first_parameter);

}  // namespace zolk::history_store
