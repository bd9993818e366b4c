// The refusals of the update gate.
#pragma once

#include "foundation/core_error.hpp"

namespace zolk::update {

// update_applying, 409, "Zolk está aplicando una actualización. Tu borrador se conserva.": a change refused while
// an update is being applied.
[[nodiscard]] CoreError update_applying();

// update_applying, 409, the generic sentence: the same refusal as the service's routes and the desktop's window
// actions have always answered it.
[[nodiscard]] CoreError update_applying_generic();

}  // namespace zolk::update
