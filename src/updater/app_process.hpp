// The running program as the install step sees it: a process found by its id and held through a pidfd, which
// can be waited on and ended without the risk of reaching another process that later took the same id.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/unique_fd.hpp"

namespace zolk::desktop {

// A pidfd of the process with this id (pollable for its end, usable to signal it), or none when no such process
// exists or it cannot be reached.
[[nodiscard]] std::optional<platform::UniqueFd> open_app_process(std::uint32_t process_id);

}  // namespace zolk::desktop
