// The engine's two kinds of native subagent items reduced to one shape, so the event stream and the stored history
// show every subagent step as a "collabToolCall" naming the threads it concerns.
#pragma once

#include <optional>

#include "foundation/json.hpp"

namespace zolk::subagents {

// For a "subAgentActivity" item with an `agentThreadId` of the thread id shape and a `kind` of "started",
// "completed", "interacted" or "interrupted": {type "collabToolCall", tool (the kind), receiver_thread_ids [the
// agent thread], result {source "codex_native_subagents", status "completed", native_kind}}. For a
// "collabAgentToolCall" item whose `receiverThreadIds` is a list: {type, tool (the item's, null when missing),
// sender_thread_id (null unless of the thread id shape), receiver_thread_ids (the string elements), result {source,
// status (the item's, null when missing)}}. Nothing for every other item. The caller merges the members into its
// own object, replacing members of the same name.
[[nodiscard]] std::optional<Json> native_subagent_event(Json const& item);

}  // namespace zolk::subagents
