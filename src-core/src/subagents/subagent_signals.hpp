// Callback signals: the harness events that the subagent callback loop must look at. A subagent's finished turn,
// its declined approval and its message to its parent leave a signal; so does a root's interrupted turn. The
// harness's thread registry files them, each under the key this rule gives.
#pragma once

#include <optional>
#include <string>

#include "foundation/json.hpp"
#include "subagents/subagent_record.hpp"

namespace zolk::subagents {

// The key "<thread id>:<turn id>:<kind>" of the signal a recorded harness event (`id`, `thread_id`, `turn_id`,
// `method`, `data`, …) leaves, given the record of its thread when the thread is a subagent (null otherwise). The
// kinds: "approval" (a subagent's "policy/approvalDeclined"), "terminal" (a subagent's "turn/completed", whatever
// its status), "cancel" ("turn/completed" with data status "interrupted" of a thread that is no subagent) and
// "message" (a subagent's "item/completed" of native kind "interacted" addressed to its parent). Nothing for an
// event without a turn id, or of no kind.
[[nodiscard]] std::optional<std::string> callback_signal_key(Json const& event, Subagent const* record);

}  // namespace zolk::subagents
