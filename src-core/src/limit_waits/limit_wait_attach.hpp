// Showing a chat's parked turn, the one waiting for an engine account's usage limit to reset, on the chat record
// the person looks at. The parked turns live only in `limit-waits.json` of the core state folder, never in the
// chat's own rows, so every read merges them in afresh.
#pragma once

#include <filesystem>

#include "foundation/json.hpp"

namespace zolk::limit_waits {

// The parked-turn list of `core_dir`'s `limit-waits.json` (its `waits` array); empty when the file is missing,
// unreadable or malformed.
[[nodiscard]] Json load_pending_limit_waits(std::filesystem::path const& core_dir);

// Sets the chat's `limit_wait` to {"until", "turn_id", "engine", "reason"} of the first parked turn (in `core_dir`'s
// file) of the chat named by its `id`; leaves the chat alone when it has none. Cannot fail.
void attach_limit_waits(std::filesystem::path const& core_dir, Json& chat);

}  // namespace zolk::limit_waits
