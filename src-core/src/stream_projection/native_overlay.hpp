// Laying the harness's live view of a chat's thread over a chat view built from stored history: which retained
// events belong to the current picture and which were streamed by an earlier engine connection for turns the
// confirmed history never learnt of, the separate projection of those orphaned events, and the live message
// records (assistant bodies and generated images) that carry more than the retained events.
//
// Pure functions over JSON values, like build_native_timeline: no state, no lock, no input or output; none fails.
// A key of the wrong type counts as absent and a missing array as empty; JSON values compare strictly.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "foundation/json.hpp"

namespace zolk::stream_projection {

struct TimelineEventSplit {
    std::vector<Json> stale;    // of an earlier connection, for turns the confirmed history does not list
    std::vector<Json> current;  // everything else, in the order given
};

// Without a confirmed history every event is current. With one, an event is current when its `generation` is
// `generation` or its `turn_id` is the id of one of the view's `native_turns`; the rest are stale.
[[nodiscard]] TimelineEventSplit native_turns_for_timeline(Json const& chat, std::span<Json const> events,
                                                           std::string_view generation);

// Projects the stale events on their own, marks the projected turns that never finished as "interrupted" (their
// connection is gone), and puts the projection in front of the view's `native_timeline`, `native_turns` and
// `messages`, numbered to sort just before the view's earliest entry. Nothing happens without stale events.
void project_native_messages(Json& chat, std::span<Json const> stale);

// Folds the live message records of the view's thread (oldest first by `first_event_id`) into `native_timeline`
// and `messages` (images into the timeline only): an entry of the same item and turn is updated, a new item is
// appended; items of finished turns and items whose id already belongs to another turn are left out.
void merge_native_into_chat(Json& chat, std::span<Json const> live_messages);

}  // namespace zolk::stream_projection
