// The refusals of the chat-tools bindings.
#pragma once

#include "foundation/core_error.hpp"

namespace zolk::chat_tools {

// chat_scope_limit, 409, the generic sentence: the chat-tools binding table is full.
[[nodiscard]] CoreError chat_scope_limit();

// chat_scope_denied, 409, the generic sentence: an unknown binding, one of another engine connection, or one bound
// to another thread.
[[nodiscard]] CoreError chat_scope_denied();

}  // namespace zolk::chat_tools
