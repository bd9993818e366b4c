// Declarations of the engine-state types, for headers that only pass them along.
#pragma once

#include <cstdint>

namespace zolk::engine_state {

enum class TurnState : std::uint8_t;
struct Operation;
struct ConnectionId;
struct PendingLogin;
struct PendingTurnStatus;
struct PendingApproval;
struct EngineState;

}  // namespace zolk::engine_state
