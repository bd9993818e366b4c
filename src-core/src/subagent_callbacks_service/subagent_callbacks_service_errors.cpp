#include "subagent_callbacks_service/subagent_callbacks_service_errors.hpp"

namespace zolk::subagent_callbacks_service {

CoreError callback_root_required() { return refusal("callback_root_required"); }

CoreError callback_chat_missing() { return refusal("callback_chat_missing"); }

}  // namespace zolk::subagent_callbacks_service
