// The update gate keeps the core's state still while an update is being applied: readers ask whether an
// application is under way, and every change the gate lets through raises its change count, which work started by
// the program itself (the subagent callbacks) compares before and after it acts, so that it gives way to any change
// accepted meanwhile.
//
// This holds the two parts of the gate that are read everywhere: the applying flag (behind its own short lock) and
// the accepted change count (atomic, read without a lock).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "async/forward.hpp"
#include "foundation/guarded.hpp"

namespace zolk::update {

struct UpdateGate {
    Guarded<bool> applying;                          // an update is being applied
    std::atomic<std::uint64_t> accepted_changes{0};  // changes let through so far
    // The service's operation lock, shared: the gate and the service's change paths serialise on the same lock.
    std::shared_ptr<async::AsyncMutex> operation_lock;
};

// A gate that is not applying and has let no change through yet, holding the service's operation lock.
[[nodiscard]] std::shared_ptr<UpdateGate> new_update_gate(std::shared_ptr<async::AsyncMutex> operation_lock);

// Whether an update is being applied, read under the gate's lock.
[[nodiscard]] bool update_gate_applying(UpdateGate& gate);

// The number of changes the gate let through so far.
[[nodiscard]] std::uint64_t update_gate_change_count(UpdateGate const& gate);

}  // namespace zolk::update
