#include "rpc_frame/frame_writer.hpp"

#include "rpc_frame/rpc_frame_errors.hpp"

namespace zolk::rpc_frame {

Result<std::string> encode_rpc_frame(Json const& message)
{
    std::string frame;
    try {
        frame = message.dump();
    } catch (Json::exception const&) {
        return std::unexpected(invalid_request());
    }
    frame.push_back('\n');
    return frame;
}

}  // namespace zolk::rpc_frame
