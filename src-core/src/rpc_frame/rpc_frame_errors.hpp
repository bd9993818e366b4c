// The refusals of the engine's JSON-RPC framing.
#pragma once

#include "foundation/core_error.hpp"

namespace zolk::rpc_frame {

// invalid_request, 409, the generic sentence: a message that cannot be encoded as a frame.
[[nodiscard]] CoreError invalid_request();

}  // namespace zolk::rpc_frame
