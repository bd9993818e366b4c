// How a journal value splits into the store's rows, events and meta values. Pure JSON work, shared by the
// import, the load and the difference writes so that all three agree on what a row is.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/json.hpp"

namespace zolk::journal_store {

// The journal members kept as rows, by part number. The order is fixed: stored rows carry the number.
inline constexpr std::array<std::string_view, 5> kJournalParts = {
    "operations", "threads", "model_defaults", "subagents", "callback_signals",
};
inline constexpr std::int64_t kJournalPartCount = static_cast<std::int64_t>(kJournalParts.size());

struct JournalRow {
    std::string key;
    std::string body;  // compact JSON text
};

// The rows of one part of `journal`: an array member gives one row per element that is an object with a
// string `key`; an object member gives one row per member, in name order; anything else gives none.
[[nodiscard]] std::vector<JournalRow> journal_part_rows(Json const& journal, std::size_t part);

// A member of an object, or nothing when `value` is not an object or lacks it.
[[nodiscard]] Json const* journal_member(Json const& value, std::string_view name);

// The value as a non-negative integer, nothing for any other value.
[[nodiscard]] std::optional<std::uint64_t> non_negative_integer(Json const& value);

// The `id` of an event as a non-negative integer; nothing for events the store does not keep.
[[nodiscard]] std::optional<std::uint64_t> journal_event_id(Json const& event);

// The journal's `next_event` when it is a non-negative integer.
[[nodiscard]] std::optional<std::uint64_t> journal_next_event(Json const& journal);

// True only when the journal's `recovery_required` is the boolean true.
[[nodiscard]] bool journal_recovery_required(Json const& journal);

// Unsigned 64-bit decimal text, as the meta table keeps `next_event`; nothing for any other text.
[[nodiscard]] std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);

// A row body's change marker; kept in memory only.
[[nodiscard]] std::uint64_t body_hash(std::string_view body);

}  // namespace zolk::journal_store
