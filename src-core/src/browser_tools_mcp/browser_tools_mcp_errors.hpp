// The refusals of the browser-tools scopes.
#pragma once

#include "foundation/core_error.hpp"

namespace zolk::browser_tools_mcp {

// browser_scope_limit, 409, the generic sentence: the browser-tools scope table is full.
[[nodiscard]] CoreError browser_scope_limit();

// browser_scope_denied, 409, the generic sentence: an unknown scope, one of another engine connection, or one bound
// to another thread.
[[nodiscard]] CoreError browser_scope_denied();

}  // namespace zolk::browser_tools_mcp
