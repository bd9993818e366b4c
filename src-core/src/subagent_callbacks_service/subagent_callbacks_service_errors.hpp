// The refusals of delivering a subagent's callback to its root chat.
#pragma once

#include "foundation/core_error.hpp"

namespace zolk::subagent_callbacks_service {

// callback_root_required, 409, the generic sentence: the callback's root is not a thread of the profile.
[[nodiscard]] CoreError callback_root_required();
// callback_chat_missing, 409, the generic sentence: no chat holds the callback's root thread.
[[nodiscard]] CoreError callback_chat_missing();

}  // namespace zolk::subagent_callbacks_service
