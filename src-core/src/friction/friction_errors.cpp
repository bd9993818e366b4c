#include "friction/friction_errors.hpp"

namespace zolk::friction {

CoreError friction_unavailable() { return core_error("friction_unavailable", kGenericErrorMessage, 409); }

}  // namespace zolk::friction
