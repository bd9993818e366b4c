// The refusals of listing a root's subagents through the engine.
#pragma once

#include "foundation/core_error.hpp"

namespace zolk::subagents_harness {

// subagent_response_invalid, 409, the generic sentence: the engine's thread listing does not read.
[[nodiscard]] CoreError subagent_response_invalid();
// subagent_cursor_invalid, 409, the generic sentence: the engine handed back a cursor that cannot go on.
[[nodiscard]] CoreError subagent_cursor_invalid();
// subagent_root_required, 409, the generic sentence: the thread is not one of the profile's roots.
[[nodiscard]] CoreError subagent_root_required();

}  // namespace zolk::subagents_harness
