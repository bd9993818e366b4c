#include "chat_tools/chat_tools_errors.hpp"

namespace zolk::chat_tools {

CoreError chat_scope_limit() { return core_error("chat_scope_limit", kGenericErrorMessage, 409); }

CoreError chat_scope_denied() { return core_error("chat_scope_denied", kGenericErrorMessage, 409); }

}  // namespace zolk::chat_tools
