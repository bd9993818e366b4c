#include "update/update_gate.hpp"

namespace zolk::update {

std::shared_ptr<UpdateGate> new_update_gate(std::shared_ptr<async::AsyncMutex> operation_lock)
{
    auto gate = std::make_shared<UpdateGate>();
    gate->operation_lock = std::move(operation_lock);
    return gate;
}

bool update_gate_applying(UpdateGate& gate) { return *gate.applying.lock(); }

std::uint64_t update_gate_change_count(UpdateGate const& gate) { return gate.accepted_changes.load(); }

}  // namespace zolk::update
