// The refusals of the path guards.
#pragma once

#include <system_error>

#include "foundation/core_error.hpp"

namespace zolk::path_guard {

// workspace_denied (409, the generic sentence): the access would leave the root, go through a symbolic link,
// touch a file with several hard links, use a name that is not a plain name, or meet a non-folder where a
// folder belongs.
[[nodiscard]] CoreError workspace_denied();

// An operating-system failure on a path a caller was about to use, reported as workspace_denied. The error
// itself is dropped: its text names paths and system details the person must not see.
[[nodiscard]] CoreError workspace_denied_from_os_error(std::error_code const& error);

}  // namespace zolk::path_guard
