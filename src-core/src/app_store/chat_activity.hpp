// The public activity of a chat: what happened, as the person may see it. The engine's private reasoning is never
// stored here, and payloads lose members that carry credentials.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app_store/forward.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "sqlite/forward.hpp"

namespace zolk::app_store {

inline constexpr std::size_t kMaxActivityTextCharacters = 6000;

struct ActivityEntry {
    std::string_view chat_id;
    std::string_view kind;  // "turn/started", "turn_cut", "browser", …
    std::string_view text;  // cut to its first 6,000 characters
    std::optional<std::string_view> turn_id;
    // The engine event the entry comes from; a second entry of the same event is ignored.
    std::optional<std::int64_t> source_event_id;
    Json payload = Json::object();
    Json provenance = Json::object();
};

// On a connection the caller holds (no transaction of its own). Errors: invalid_input (private-reasoning kind),
// not_found (chat), storage_error.
[[nodiscard]] Result<void> insert_chat_activity(sqlite::Database& db, double now_secs, ActivityEntry const& entry);

// Under the store's lock. Errors: as `insert_chat_activity`, storage_busy.
[[nodiscard]] Result<void> append_chat_activity(AppStore& store, ActivityEntry const& entry);

}  // namespace zolk::app_store
