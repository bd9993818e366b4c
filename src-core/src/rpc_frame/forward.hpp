// Declarations of the frame types, for headers that only pass them along.
#pragma once

#include <cstdint>

namespace zolk::rpc_frame {

class FrameIdScanner;
class FrameSplitter;
enum class RpcMessageKind : std::uint8_t;

}  // namespace zolk::rpc_frame
