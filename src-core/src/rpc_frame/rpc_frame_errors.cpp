#include "rpc_frame/rpc_frame_errors.hpp"

namespace zolk::rpc_frame {

CoreError invalid_request() { return core_error("invalid_request", kGenericErrorMessage, 409); }

}  // namespace zolk::rpc_frame
