#include "claude_engine/claude_engine_errors.hpp"

namespace zolk::claude_engine {

CoreError login_not_running() { return core_error("login_not_running", "Empieza otra vez el inicio de sesión.", 409); }

}  // namespace zolk::claude_engine
