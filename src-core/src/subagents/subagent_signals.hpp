// Callback signals: the harness events that the subagent callback loop must look at, kept in the harness's
// `callback_signals` table until the loop clears them. A subagent's finished turn, its declined approval and its
// message to its parent leave a signal; so does a root's interrupted turn.
#pragma once

#include "foundation/json.hpp"

namespace zolk::harness {
class Harness;
}

namespace zolk::subagents {

// Files a copy of the recorded harness event (`id`, `thread_id`, `turn_id`, `method`, `data`, …) under
// "<thread id>:<turn id>:<kind>", replacing an earlier one of that key. The kinds: "approval" (a recorded
// subagent's "policy/approvalDeclined"), "terminal" (a recorded subagent's "turn/completed", whatever its status),
// "cancel" ("turn/completed" with data status "interrupted" of a thread that is not a recorded subagent) and
// "message" (a recorded subagent's "item/completed" of native kind "interacted" addressed to its parent). An event
// without a turn id, or of no kind, leaves nothing. Takes the subagents lock and then, released, the signals lock;
// never the event log's. Does not write the journal.
void record_subagent_signal(harness::Harness& harness, Json const& event);

}  // namespace zolk::subagents
