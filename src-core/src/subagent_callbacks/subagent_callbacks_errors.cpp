#include "subagent_callbacks/subagent_callbacks_errors.hpp"

namespace zolk::subagent_callbacks {

CoreError callback_state_invalid() { return core_error("callback_state_invalid", kGenericErrorMessage, 409); }

}  // namespace zolk::subagent_callbacks
