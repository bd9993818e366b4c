// The running turns watched for a long silence, by thread id (engine_quiet's map), under their own lock (rank
// quiet_turns). A close of a quiet turn records its event, and a watch round reads the operations, under this
// lock, so it comes before the operations and the event log's locks. Used from any thread; never waits.
#pragma once

#include <string_view>

#include "engine_quiet/quiet_tracker.hpp"
#include "foundation/ranked_mutex.hpp"

namespace zolk::harness {

class QuietTurns {
public:
    using Locked = RankedGuarded<engine_quiet::QuietMap>::Locked;

    QuietTurns() = default;
    QuietTurns(QuietTurns const&) = delete;
    QuietTurns& operator=(QuietTurns const&) = delete;

    // The map under the lock, for an observation or a watch round.
    [[nodiscard]] Locked lock() { return m_turns.lock(); }
    // Forgets every watched turn (the connection went away).
    void clear() { m_turns.lock()->clear(); }
    [[nodiscard]] bool watching(std::string_view thread_id) { return m_turns.lock()->contains(thread_id); }
    [[nodiscard]] bool empty() { return m_turns.lock()->empty(); }

private:
    RankedGuarded<engine_quiet::QuietMap> m_turns{LockRank::quiet_turns};
};

}  // namespace zolk::harness
