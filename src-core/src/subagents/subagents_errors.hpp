// The refusal of a subagent outside its scope, raised here and by the modules that register and read subagents.
#pragma once

#include "foundation/core_error.hpp"

namespace zolk::subagents {

// subagent_scope_denied, 409, the generic sentence: a thread that cannot be a subagent of the profile's threads, or
// one already recorded with another folder or root.
[[nodiscard]] CoreError subagent_scope_denied();

}  // namespace zolk::subagents
