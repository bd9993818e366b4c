#include "native_history/native_history_errors.hpp"

namespace zolk::native_history {

CoreError invalid_thread_response() { return core_error("invalid_thread_response", kGenericErrorMessage, 409); }

}  // namespace zolk::native_history
