// One client operation on an engine thread (a send, a steer, an interrupt), or a turn the engine started by
// itself, as the engine state tracks it and the harness journal stores it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine_state/turn_state.hpp"
#include "foundation/json.hpp"

namespace zolk::engine_state {

// The fingerprint of a turn the engine started by itself; such an operation is keyed by its turn id.
inline constexpr std::string_view kEngineTurnFingerprint = "engine_turn";

struct Operation {
    std::string key;                     // the caller's operation id, unique among the operations
    std::string thread_id;               // the engine thread the operation acts on
    std::string fingerprint;             // identifies the request; a repeated send must carry the same one
    std::optional<std::string> turn_id;  // the engine turn bound to the operation, once known
    bool terminal_conflict = false;      // the engine reported two different settled outcomes
    bool stop_requested = false;         // an interrupt was asked for while the turn ran
    TurnState state = TurnState::sending;

    bool operator==(Operation const&) const = default;
};

// Reads the object form (other members ignored; `key`, `thread_id`, `fingerprint` and `state` required;
// `turn_id` text or null, absent reads as none; both flags booleans, absent read as false) or the array form
// (key, thread_id, fingerprint, state, turn_id, terminal_conflict, stop_requested; `turn_id` must be there,
// the two flags may be left off the end). Nothing for any other value.
[[nodiscard]] std::optional<Operation> read_operation(Json const& value);

// The object with all seven fields; a missing turn is null.
[[nodiscard]] Json operation_to_json(Operation const& operation);

}  // namespace zolk::engine_state
