#include <string>

#include <gtest/gtest.h>

#include "foundation/json.hpp"
#include "rpc_frame/frame_writer.hpp"
#include "support/result_assertions.hpp"

namespace zolk::rpc_frame {
namespace {

TEST(FrameWriter, WritesCompactSortedJsonAndOneLineFeed)
{
    Json request = Json::object();
    request["params"] = {{"text", "línea\nsegunda"}, {"b", 1}};
    request["method"] = "turn/start";
    request["id"] = 3u;
    EXPECT_EQ(ZOLK_ASSERT_OK(encode_rpc_frame(request)),
              "{\"id\":3,\"method\":\"turn/start\",\"params\":{\"b\":1,\"text\":\"línea\\nsegunda\"}}\n");
}

TEST(FrameWriter, RefusesATextThatIsNotUtf8)
{
    Json const message = {{"method", "x"}, {"params", std::string("\xff")}};
    EXPECT_TRUE(testing::is_error(encode_rpc_frame(message), "invalid_request", 409,
                                  "No se pudo aplicar esta acción. El trabajo guardado se conserva."));
}

}  // namespace
}  // namespace zolk::rpc_frame
