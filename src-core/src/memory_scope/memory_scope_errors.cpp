#include "memory_scope/memory_scope_errors.hpp"

namespace zolk::memory_scope {

CoreError memory_scope_invalid() { return core_error("memory_scope_invalid", kGenericErrorMessage, 409); }

}  // namespace zolk::memory_scope
