// The instructions a scheduled task adds to the turn it starts.
#pragma once

#include <string>
#include <string_view>

#include "foundation/result.hpp"
#include "service/forward.hpp"

namespace zolk::scheduled_tasks {

// For a turn started by a scheduled task, its extra instructions; the empty text for any other turn.
// Errors: those of the scheduled-task store.
[[nodiscard]] Result<std::string> scheduled_turn_instructions(service::Service& service, std::string_view operation_id);

}  // namespace zolk::scheduled_tasks
