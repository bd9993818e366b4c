// The refusals of the update gate.
#pragma once

#include "foundation/core_error.hpp"

namespace zolk::update {

// update_applying, 409, "Zolk está aplicando una actualización. Tu borrador se conserva.": a change refused while
// an update is being applied.
[[nodiscard]] CoreError update_applying();

}  // namespace zolk::update
