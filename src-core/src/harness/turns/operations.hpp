// The harness's operations: the engine state (which connection is live and ready, the operations in flight, the
// approvals waiting for the person, the pending login) together with the two sets that tie a restart to those
// operations: the keys that were open when the program last stopped (the cut operations) and the cut keys the
// service start settled as interrupted. All three live under one lock (rank operations), so settling a cut
// operation (drop the key, mark the operation, note it settled) is one step. Used from any thread; never waits.
#pragma once

#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine_state/engine_state.hpp"
#include "foundation/ranked_mutex.hpp"

namespace zolk::harness {

using OperationKeys = std::set<std::string, std::less<>>;

class Operations {
    struct Tables {
        engine_state::EngineState state = engine_state::new_engine_state();
        OperationKeys cut;      // open when the program last stopped
        OperationKeys settled;  // cut keys the service start settled as interrupted; grows during a run
    };

public:
    // The engine state under the operations lock, for a caller that reads and writes several of its fields in one
    // step; the cut sets are reached through the same hold. Never held across a wait.
    class Locked {
    public:
        engine_state::EngineState& operator*() const { return m_tables->state; }
        engine_state::EngineState* operator->() const { return &m_tables->state; }
        [[nodiscard]] OperationKeys& cut_operations() const { return m_tables->cut; }
        [[nodiscard]] OperationKeys& settled_cut_operations() const { return m_tables->settled; }

    private:
        friend class Operations;
        explicit Locked(RankedGuarded<Tables>::Locked tables) : m_tables(std::move(tables)) {}
        RankedGuarded<Tables>::Locked m_tables;
    };

    Operations() = default;
    Operations(Operations const&) = delete;
    Operations& operator=(Operations const&) = delete;

    // Replaces the state and the cut operations with what the journal held.
    void restore(engine_state::EngineState state, OperationKeys cut);

    [[nodiscard]] Locked lock() { return Locked(m_tables.lock()); }
    // A copy of the engine state.
    [[nodiscard]] engine_state::EngineState copy() { return m_tables.lock()->state; }
    // The live connection's identity.
    [[nodiscard]] engine_state::ConnectionId connection() { return m_tables.lock()->state.connection; }

    // --- Cut operations. ---

    // The cut keys, in key order.
    [[nodiscard]] std::vector<std::string> cut_keys();
    // Forgets these cut keys (a reconciliation that found them settled elsewhere).
    void release_cut(std::span<std::string const> keys);
    void clear_cut();
    // A copy of the keys the service start settled.
    [[nodiscard]] OperationKeys settled_cut_keys();

private:
    RankedGuarded<Tables> m_tables{LockRank::operations};
};

}  // namespace zolk::harness
