// The one reading of an engine turn's status word as the status of the operation that started the turn.
#pragma once

#include <string_view>

namespace zolk::service {

// "failed", "completed", "interrupted" as they are; "inProgress" gives "running", "interrupting" gives "stopping";
// any other word (another case included) gives "uncertain".
[[nodiscard]] std::string_view action_status_of(std::string_view turn_state);

}  // namespace zolk::service
