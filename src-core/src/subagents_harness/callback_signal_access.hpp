// What the subagent callback loop reads of the harness: the subagent records and the callback signals left by the
// engine-event path, and the clearing of the signals it has examined.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "subagents/subagent_record.hpp"

namespace zolk::harness {
class Harness;
}

namespace zolk::subagents_harness {

using SubagentMap = subagents::SubagentTable;

// A copy of every recorded subagent, by thread id.
[[nodiscard]] SubagentMap subagents_snapshot(harness::Harness& harness);

// The recorded signals (harness events), in ascending order of their `id`; an `id` that is not an integer of the
// signed 64-bit range counts as 0. Signals of equal id keep their key order.
[[nodiscard]] std::vector<Json> pending_callback_signals(harness::Harness& harness);

// Drops the signals whose `id` is at or below `through`, and those whose `id` is not an integer of the signed
// 64-bit range; writes the journal when any was dropped. Errors: storage_error.
[[nodiscard]] Result<void> clear_callback_signals(harness::Harness& harness, std::int64_t through);

}  // namespace zolk::subagents_harness
