#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "rpc_frame/frame_id_scanner.hpp"

namespace zolk::rpc_frame {
namespace {

struct Case {
    std::string line;
    std::optional<std::uint64_t> id;
};

TEST(FrameIdScanner, FindsTheTopLevelIdFedWholeOrByteByByte)
{
    std::string const long_key(200, 'k');
    Case const cases[] = {
        {R"({"id":7,"result":{}})", 7},
        {R"({"result":{"id":5},"id":6})", 6},
        {R"({ "id" : 42 , "x" : 1 })", 42},
        {"{\"id\":5\f}", 5},
        {R"({"id":1,"id":2})", 2},
        {R"({"\u0069d":9})", 9},
        {R"({"x":"a\"id\":9,","id":4})", 4},
        {R"({"x":"\\","id":4})", 4},
        {R"({"x":"0123456789abcdefghij\"id\":9,","id":4})", 4},
        {R"({"x":"0123456789abcdefghij\\","id":4})", 4},
        {R"({"id":12,oops)", 12},
        {"{\"" + long_key + "\":1,\"id\":5}", 5},
        {R"({"id":18446744073709551615})", 18446744073709551615u},
        {R"({"id":18446744073709551616})", std::nullopt},
        {R"({"id":123456789012345678901})", std::nullopt},
        {R"({"id":6.0})", std::nullopt},
        {R"({"id":6e0})", std::nullopt},
        {R"({"id":-1})", std::nullopt},
        {R"({"id":007})", std::nullopt},
        {R"({"id":"6"})", std::nullopt},
        {R"({"id":{"id":3}})", std::nullopt},
        {R"([{"id":3}])", std::nullopt},
        {R"({"idx":1})", std::nullopt},
        {"", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line);
        FrameIdScanner whole;
        whole.feed(c.line);
        EXPECT_EQ(whole.id(), c.id);

        FrameIdScanner bytewise;
        for (char const ch : c.line)
            bytewise.feed(std::string_view(&ch, 1));
        EXPECT_EQ(bytewise.id(), c.id);
    }
}

}  // namespace
}  // namespace zolk::rpc_frame
