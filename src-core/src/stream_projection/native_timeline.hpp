// Folding the engine's live stream of a chat's thread (turn and item notifications, assistant text deltas, as the
// harness numbered them) into a chat view: its `native_turns`, `native_timeline` and `messages`, with the timing
// of each turn and item. Used for a turn in progress, or one whose native history is not stored yet.
//
// Pure functions over JSON values: no state, no lock, no input or output; none fails. A key of the wrong type
// counts as absent and a missing array as empty. JSON values are compared with the core's strict equality.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "foundation/json.hpp"

namespace zolk::stream_projection {

// A turn's `status` says it ended: "completed", "interrupted" or "failed".
[[nodiscard]] bool is_terminal_turn_status(Json const& status);

// The ids (texts) of the turns whose `status` is "completed", "interrupted" or "failed", in array order.
[[nodiscard]] std::vector<std::string> terminal_turn_ids(Json const& turns);

// The `order` for an entry appended to `entries`: one past the largest numeric order (an unsigned integer when
// that is a whole number not below zero, else a floating number), or the number of entries when none has one.
[[nodiscard]] Json next_timeline_order(Json const& entries);

// Applies `events` (harness events of any threads, in id order) to the chat view: the events of its `thread_id`
// update or add the turns they name and the timeline entries of the items they name, assistant text deltas
// accumulate into the body of an item started within the same list, and every timeline message with a body is
// mirrored into `messages`. Turns already terminal before the call keep their status and ignore item events. Sets
// `timeline_cursor` to the last event's id (0 when it has none) and, for a confirmed history,
// `native_terminal_turn_ids`.
void build_native_timeline(Json& chat, std::span<Json const> events);

}  // namespace zolk::stream_projection
