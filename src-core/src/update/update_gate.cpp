#include "update/update_gate.hpp"

namespace zolk::update {

bool update_gate_applying(UpdateGate& gate) { return *gate.applying.lock(); }

std::uint64_t update_gate_change_count(UpdateGate const& gate) { return gate.accepted_changes.load(); }

}  // namespace zolk::update
