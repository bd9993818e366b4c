// The service's part of the engine event sync that outlives one pass: the lock a pass holds, the counters that let
// a caller skip a pass another one already made for it, the last finished pass's outcome (the next pass's fast
// path), the unappliable events already logged, and whether the subagent callback loop was started.
//
// Any thread may call it; a pass runs on the blocking pool and holds the sync lock from `begin_pass` until its
// `Pass` goes. The counters and the loop mark are atomics; the outcome has its own short lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "foundation/ranked_mutex.hpp"
#include "service/sync/engine_event_sync.hpp"

namespace zolk::service {

class EngineSyncState {
public:
    // One pass, holding the sync lock while it lives. A pass that fails goes without finishing: the passes waiting
    // for it then make their own.
    class Pass {
    public:
        // The unappliable events already written to the debug log, while they stay buffered.
        [[nodiscard]] std::set<std::string>& logged_skips() { return m_state->m_logged_skips; }
        // Ends the pass, leaving the last outcome as it was (the fast path found nothing changed).
        void finish_unchanged();
        // Ends the pass with its outcome, for the next pass's fast path.
        void finish(SyncState outcome);

    private:
        friend class EngineSyncState;
        Pass(EngineSyncState& state, std::uint64_t number);

        EngineSyncState* m_state;
        std::unique_lock<RankedMutex> m_lock;
        std::uint64_t m_number;
    };

    EngineSyncState() = default;
    EngineSyncState(EngineSyncState const&) = delete;
    EngineSyncState& operator=(EngineSyncState const&) = delete;

    // Waits for a pass already running, then starts one; none when a pass begun after this call finished meanwhile,
    // from a snapshot at least as new as this caller would have taken.
    [[nodiscard]] std::optional<Pass> begin_pass();

    // The passes begun and finished so far.
    [[nodiscard]] std::uint64_t requested() const { return m_requested.load(); }
    [[nodiscard]] std::uint64_t completed() const { return m_completed.load(); }

    // A copy of the last finished pass's outcome.
    [[nodiscard]] SyncState last_outcome() { return m_outcome.copy(); }
    // Replaces the last outcome, so that the next pass takes (or skips) the fast path as `outcome` says.
    void set_last_outcome(SyncState outcome) { m_outcome.exchange(std::move(outcome)); }

    // Marks the subagent callback loop as started: true for the first call only.
    [[nodiscard]] bool mark_subagent_loop_started() { return !m_subagent_loop_started.exchange(true); }
    [[nodiscard]] bool subagent_loop_started() const { return m_subagent_loop_started.load(); }

private:
    std::atomic<std::uint64_t> m_requested{0};
    std::atomic<std::uint64_t> m_completed{0};
    RankedMutex m_lock{LockRank::engine_event_sync};
    RankedGuarded<SyncState> m_outcome{LockRank::sync_outcome};
    std::set<std::string> m_logged_skips;  // used under m_lock only, through a Pass
    std::atomic<bool> m_subagent_loop_started{false};
};

}  // namespace zolk::service
