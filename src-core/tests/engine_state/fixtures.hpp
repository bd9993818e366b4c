// A small engine state for the guard tests: a ready connection (the guards are told that "t1" and "t2" are the
// profile's threads).
#pragma once

#include <optional>
#include <string>

#include "engine_state/engine_state.hpp"

namespace zolk::engine_state::testing {

inline EngineState ready_state()
{
    EngineState state = new_engine_state();
    state.connection_ready = true;
    state.signed_in = true;
    state.policy_verified = true;
    return state;
}

inline Operation make_operation(std::string key, std::string thread_id, std::optional<std::string> turn_id,
                                TurnState state)
{
    return Operation{std::move(key), std::move(thread_id), "fp", std::move(turn_id), false, false, state};
}

inline void put(EngineState& state, Operation operation)
{
    std::string key = operation.key;
    state.operations.insert_or_assign(std::move(key), std::move(operation));
}

inline PendingApproval make_approval(EngineState const& state, std::string thread_id, std::string turn_id)
{
    return PendingApproval{std::move(thread_id), std::move(turn_id), Json(7), Json::object(), state.connection};
}

}  // namespace zolk::engine_state::testing
