// The refusals of reading engine threads as the history keeps them. The harness raises the same code for an
// engine answer it cannot use, through this helper.
#pragma once

#include "foundation/core_error.hpp"

namespace zolk::native_history {

// invalid_thread_response, 409, the generic sentence: an engine answer about a thread that does not have the
// thread's shape.
[[nodiscard]] CoreError invalid_thread_response();

}  // namespace zolk::native_history
