// A chat's stored history a page at a time, newest first, in units of whole turns, and a chosen set of turns.
// Superseded turns are left out, and items carry the same `order` as in the whole-history read, so a page's
// items can be placed among items read earlier.
//
// The turn order of a chat, oldest first: the turns of the item rows in the order of each turn's first item
// (by seq, then rowid), then the turns that have only a turn row, by seq.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_store/forward.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::history_store {

struct HistoryPage {
    // Item entries of the page's turns by seq then rowid, each with its `order`.
    std::vector<Json> items;
    // Turn entries of the page's turns by seq then rowid; a turn with items but no turn row has none here.
    std::vector<Json> turns;
    // {"before": first turn id of the page or null, "has_more": bool, "turns": number of turns in the page}.
    Json page;
};

// The half-open range [first, end) of the turn order that a page covers.
struct PageWindow {
    std::size_t first = 0;
    std::size_t end = 0;
};

// Without `before`, the last `limit` turns; with it, the `limit` turns just before that turn, and an empty page
// when the turn order does not hold it (also when it was superseded since). A limit of 0 counts as 1.
[[nodiscard]] PageWindow page_window(std::optional<std::string_view> before, std::uint64_t limit,
                                     std::span<std::string const> turn_order);

// Errors: storage_busy, storage_error (no partial result).
[[nodiscard]] Result<HistoryPage> read_history_page(app_store::AppStore& store, std::string_view chat_id,
                                                    std::uint64_t limit, std::optional<std::string_view> before);

// The turns of the turn order whose id is among `turn_ids`, in turn order; ids not stored or superseded are
// ignored and `has_more` is false.
// Errors: storage_busy, storage_error (no partial result).
[[nodiscard]] Result<HistoryPage> read_history_turns(app_store::AppStore& store, std::string_view chat_id,
                                                     std::span<std::string const> turn_ids);

}  // namespace zolk::history_store
