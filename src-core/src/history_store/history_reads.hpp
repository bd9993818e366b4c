// A chat's stored engine history read whole (for the timeline, the notices and the context a new thread is
// given), with the turns a later operation replaced left out, and the check for which turns the copy holds.
#pragma once

#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_store/forward.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "sqlite/forward.hpp"

namespace zolk::history_store {

struct FullHistory {
    // Item entries in history order, each with `order` 0, 1, 2, … over the items returned.
    std::vector<Json> items;
    // Turn entries in history order.
    std::vector<Json> turns;
};

// Items and turns of the chat that are not superseded, both read under one hold of the store's lock. An entry
// that is not valid JSON reads as null (an item then holds only `order`).
// Errors: storage_busy, storage_error (no partial result).
[[nodiscard]] Result<FullHistory> read_full_history(app_store::AppStore& store, std::string_view chat_id);

// Runs one of this module's entry queries (the chat id bound as ?1, the entry text in column 0) on a connection
// the caller holds, and parses each row's entry, keeping the row order. `sql` is the module's own text, never
// outside input.
// Errors: storage_error.
[[nodiscard]] Result<std::vector<Json>> read_history_entries(sqlite::Database& db, std::string_view chat_id,
                                                             std::string_view sql);

// Those of the given turns for which the chat's copy holds an item or a turn entry.
// Errors: storage_busy, storage_error (at the first failing id; no partial result).
[[nodiscard]] Result<std::set<std::string, std::less<>>> history_has_turn(app_store::AppStore& store,
                                                                          std::string_view chat_id,
                                                                          std::span<std::string const> turn_ids);

}  // namespace zolk::history_store
