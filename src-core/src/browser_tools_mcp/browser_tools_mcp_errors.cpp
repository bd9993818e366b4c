#include "browser_tools_mcp/browser_tools_mcp_errors.hpp"

namespace zolk::browser_tools_mcp {

CoreError browser_scope_limit() { return core_error("browser_scope_limit", kGenericErrorMessage, 409); }

CoreError browser_scope_denied() { return core_error("browser_scope_denied", kGenericErrorMessage, 409); }

}  // namespace zolk::browser_tools_mcp
