// The instructions a scheduled task adds to the turn it starts.
#pragma once

#include <string>
#include <string_view>

#include "foundation/result.hpp"
#include "routines/forward.hpp"

namespace zolk::scheduled_tasks {

// For a turn started by a scheduled task, its extra instructions from the scheduled-task store of the routines
// runtime; the empty text for any other turn, and for every turn without a runtime.
// Errors: those of the scheduled-task store.
[[nodiscard]] Result<std::string> scheduled_turn_instructions(routines::RoutinesRuntime* runtime,
                                                              std::string_view operation_id);

}  // namespace zolk::scheduled_tasks
