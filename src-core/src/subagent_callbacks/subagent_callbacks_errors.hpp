// The refusals of the subagent callback queue.
#pragma once

#include "foundation/core_error.hpp"

namespace zolk::subagent_callbacks {

// callback_state_invalid, 409, the generic sentence: a final state other than delivered, failed or uncertain.
[[nodiscard]] CoreError callback_state_invalid();

}  // namespace zolk::subagent_callbacks
