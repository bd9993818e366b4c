// The refusals of the background-command registry.
#pragma once

#include "foundation/core_error.hpp"

namespace zolk::background_commands {

// background_not_found, 404, "Ese comando ya no existe.": an id the registry does not hold, or holds for another
// chat (whose commands are not this chat's to learn of).
[[nodiscard]] CoreError background_not_found();

}  // namespace zolk::background_commands
