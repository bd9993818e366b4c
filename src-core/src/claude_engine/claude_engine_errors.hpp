// The refusals of the Claude Code agent's management.
#pragma once

#include "foundation/core_error.hpp"

namespace zolk::claude_engine {

// login_not_running, 409, "Empieza otra vez el inicio de sesión.": no sign-in of the agent is running.
[[nodiscard]] CoreError login_not_running();

}  // namespace zolk::claude_engine
