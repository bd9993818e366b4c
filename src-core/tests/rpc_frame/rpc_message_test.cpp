#include <optional>

#include <gtest/gtest.h>

#include "foundation/json.hpp"
#include "rpc_frame/rpc_message.hpp"

namespace zolk::rpc_frame {
namespace {

struct Case {
    char const* message;
    RpcMessageKind kind;
    std::optional<std::uint64_t> answer_id;
};

TEST(RpcMessage, TellsAnswersRequestsAndNotificationsApart)
{
    Case const cases[] = {
        {R"({"id":1,"result":{}})", RpcMessageKind::Answer, 1},
        {R"({"id":2,"error":{"code":-32601,"message":"x"}})", RpcMessageKind::Answer, 2},
        {R"({"id":3,"method":5,"result":1})", RpcMessageKind::Answer, 3},
        {R"({"id":"7","result":1})", RpcMessageKind::Answer, std::nullopt},
        {R"({"id":-1,"result":1})", RpcMessageKind::Answer, std::nullopt},
        {R"({"id":7.0,"result":1})", RpcMessageKind::Answer, std::nullopt},
        {R"({"result":1})", RpcMessageKind::Answer, std::nullopt},
        {R"([1,2])", RpcMessageKind::Answer, std::nullopt},
        {R"({"id":"abc","method":"item/fileChange/requestApproval"})", RpcMessageKind::ServerRequest, std::nullopt},
        {R"({"id":4,"method":"x","params":{}})", RpcMessageKind::ServerRequest, 4},
        {R"({"method":"turn/started","params":{}})", RpcMessageKind::Notification, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.message);
        auto const message = Json::parse(c.message);
        EXPECT_EQ(classify_rpc_message(message), c.kind);
        EXPECT_EQ(answer_request_id(message), c.answer_id);
    }
}

}  // namespace
}  // namespace zolk::rpc_frame
