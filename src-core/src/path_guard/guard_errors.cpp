#include "path_guard/guard_errors.hpp"

namespace zolk::path_guard {

CoreError workspace_denied() { return core_error("workspace_denied", kGenericErrorMessage, 409); }

CoreError workspace_denied_from_os_error(std::error_code const& /*error*/) { return workspace_denied(); }

}  // namespace zolk::path_guard
