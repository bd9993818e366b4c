#include "update/update_gate.hpp"

#include "update/update_errors.hpp"

namespace zolk::update {

std::shared_ptr<UpdateGate> new_update_gate(std::shared_ptr<async::AsyncMutex> operation_lock)
{
    auto gate = std::make_shared<UpdateGate>();
    gate->operation_lock = std::move(operation_lock);
    return gate;
}

bool update_gate_applying(UpdateGate& gate) { return *gate.applying.lock(); }

std::uint64_t update_gate_change_count(UpdateGate const& gate) { return gate.accepted_changes.load(); }

std::uint64_t update_gate_transitions(UpdateGate const& gate) { return gate.transitions.load(); }

Result<void> guard_update_gate(UpdateGate& gate)
{
    auto const applying = gate.applying.lock();
    if (*applying)
        return std::unexpected(update_applying());
    gate.accepted_changes.fetch_add(1);
    return {};
}

}  // namespace zolk::update
