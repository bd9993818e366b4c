// The refusals of a chat's memory view.
#pragma once

#include "foundation/core_error.hpp"

namespace zolk::memory_scope {

// memory_scope_invalid, 409, the generic sentence: a stored profile id that is not text.
[[nodiscard]] CoreError memory_scope_invalid();

}  // namespace zolk::memory_scope
