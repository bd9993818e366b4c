#include "subagents_harness/callback_signal_access.hpp"

#include <algorithm>
#include <optional>

#include "harness/harness.hpp"
#include "harness/journal_persistence.hpp"

namespace zolk::subagents_harness {

namespace {

std::optional<std::int64_t> signal_id(Json const& signal) { return json_signed_integer(json_member(signal, "id")); }

}  // namespace

SubagentMap subagents_snapshot(harness::Harness& harness)
{
    SubagentMap out;
    auto records = harness.subagents.lock();
    for (auto const& [id, value] : *records) {
        // The journal load refuses records that do not read, so every recorded one does.
        if (auto record = subagents::subagent_from_json(value))
            out.emplace(id, std::move(*record));
    }
    return out;
}

std::vector<Json> pending_callback_signals(harness::Harness& harness)
{
    std::vector<Json> signals;
    {
        auto table = harness.callback_signals.lock();
        signals.reserve(table->size());
        for (auto const& [key, signal] : *table)
            signals.push_back(signal);
    }
    std::ranges::stable_sort(signals, {}, [](Json const& signal) { return signal_id(signal).value_or(0); });
    return signals;
}

Result<void> clear_callback_signals(harness::Harness& harness, std::int64_t through)
{
    std::size_t dropped = 0;
    {
        auto table = harness.callback_signals.lock();
        dropped = std::erase_if(*table, [&](auto const& entry) {
            auto const id = signal_id(entry.second);
            return !id || *id <= through;
        });
    }
    if (dropped == 0)
        return {};
    return harness::persist_harness_journal(harness);
}

}  // namespace zolk::subagents_harness
