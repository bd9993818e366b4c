// Declarations of the native history types, for headers that only pass them along.
#pragma once

namespace zolk::native_history {

struct NativeHistory;

}  // namespace zolk::native_history
