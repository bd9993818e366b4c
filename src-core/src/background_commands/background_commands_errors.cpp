#include "background_commands/background_commands_errors.hpp"

namespace zolk::background_commands {

CoreError background_not_found() { return core_error("background_not_found", "Ese comando ya no existe.", 404); }

}  // namespace zolk::background_commands
