// The refusals of the friction journal and reports.
#pragma once

#include "foundation/core_error.hpp"

namespace zolk::friction {

// friction_unavailable, 409, the generic sentence: a report that could not be written to the friction folder.
[[nodiscard]] CoreError friction_unavailable();

}  // namespace zolk::friction
