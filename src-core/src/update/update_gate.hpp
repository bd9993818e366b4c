// The update gate keeps the core's state still while an update is being applied: readers ask whether an
// application is under way, and every change the gate lets through raises its change count, which work started by
// the program itself (the subagent callbacks) compares before and after it acts, so that it gives way to any change
// accepted meanwhile.
//
// This holds the parts of the gate that are read everywhere: the applying flag (behind its own short lock), the
// accepted change count and the transition count (both atomic, read without a lock).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "async/forward.hpp"
#include "foundation/guarded.hpp"
#include "foundation/result.hpp"

namespace zolk::update {

struct UpdateGate {
    Guarded<bool> applying;                          // an update is being applied
    std::atomic<std::uint64_t> accepted_changes{0};  // changes let through so far
    // Update transitions so far: raised when an update application ends, so a request that read it at its start
    // can tell that an update came and went while it waited.
    std::atomic<std::uint64_t> transitions{0};
    // The service's operation lock, shared: the gate and the service's change paths serialise on the same lock.
    std::shared_ptr<async::AsyncMutex> operation_lock;
};

// A gate that is not applying and has let no change through yet, holding the service's operation lock.
[[nodiscard]] std::shared_ptr<UpdateGate> new_update_gate(std::shared_ptr<async::AsyncMutex> operation_lock);

// Whether an update is being applied, read under the gate's lock.
[[nodiscard]] bool update_gate_applying(UpdateGate& gate);

// The number of changes the gate let through so far.
[[nodiscard]] std::uint64_t update_gate_change_count(UpdateGate const& gate);

// The number of update transitions so far; equal readings mean no update ended in between.
[[nodiscard]] std::uint64_t update_gate_transitions(UpdateGate const& gate);

// Admits one change: refused while an update is being applied, otherwise counted as a change (under the gate's
// lock, so no change slips in once an application has begun).
// Errors: update_applying (409) "Zolk está aplicando una actualización. Tu borrador se conserva.".
[[nodiscard]] Result<void> guard_update_gate(UpdateGate& gate);

}  // namespace zolk::update
