#include "subagents_harness/callback_signal_access.hpp"

#include "harness/harness.hpp"
#include "harness/journal/journal_persistence.hpp"

namespace zolk::subagents_harness {

SubagentMap subagents_snapshot(harness::Harness& harness) { return harness.threads().subagents(); }

std::vector<Json> pending_callback_signals(harness::Harness& harness) { return harness.threads().callback_signals(); }

Result<void> clear_callback_signals(harness::Harness& harness, std::int64_t through)
{
    if (harness.threads().clear_callback_signals(through) == 0)
        return {};
    return harness::persist_harness_journal(harness);
}

}  // namespace zolk::subagents_harness
