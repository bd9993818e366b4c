// Showing kept turn failures in a chat timeline: each failure of a visible turn becomes a final assistant
// message after that turn's own items.
#pragma once

#include <filesystem>

#include "foundation/json.hpp"

namespace zolk::turn_failures {

// Appends to the timeline's `native_timeline` one assistant message per failure kept in the core state
// folder whose turn is among the `id`s of `native_turns`, unless the timeline already shows it (same
// `item_id`, "zolk-failure-" + turn id). Its `order` places it just after the turn's last item (+0.5), or after
// the whole timeline (+1) when the turn has none. Cannot fail: without failures, or without a
// `native_timeline` array, the timeline is left as it is.
void merge_turn_failures(std::filesystem::path const& folder, Json& timeline);

}  // namespace zolk::turn_failures
