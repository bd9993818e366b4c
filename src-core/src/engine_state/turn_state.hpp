// Where a client operation or an engine turn stands. The values are stored, so their order is fixed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/json.hpp"

namespace zolk::engine_state {

enum class TurnState : std::uint8_t {
    sending = 0,
    in_progress = 1,
    completed = 2,
    interrupted = 3,
    failed = 4,
    uncertain = 5,
    interrupting = 6,
};

// Open states may still be changed by the engine: sending, inProgress, uncertain, interrupting.
[[nodiscard]] bool is_open(TurnState state);
// Settled states are final: completed, interrupted, failed.
[[nodiscard]] bool is_settled(TurnState state);

// The stored name: "sending", "inProgress", "completed", "interrupted", "failed", "uncertain", "interrupting".
[[nodiscard]] std::string_view turn_state_name(TurnState state);
// The state of an exact stored name (case matters).
[[nodiscard]] std::optional<TurnState> turn_state_from_name(std::string_view name);

// Reads a stored state: a JSON text holding one of the seven names, or an object with exactly one member named
// after a state whose value is null. Nothing for any other value.
[[nodiscard]] std::optional<TurnState> deserialize_turn_state(Json const& value);

}  // namespace zolk::engine_state
