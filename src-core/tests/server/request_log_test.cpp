#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "debug_log/debug_log.hpp"
#include "foundation/clock.hpp"
#include "server/request_log.hpp"
#include "support/temp_dir.hpp"

namespace zolk::server {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMarch4At050607089 = 1'772'600'767'089;  // 2026-03-04T05:06:07.089Z

std::string read_day(fs::path const& base)
{
    std::ifstream in(debug_log::logs_folder(base) / "zolk-2026-03-04.jsonl", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RequestLog, WritesWritesFailuresAndSlowRequestsAtTheirLevel)
{
    struct Case {
        char const* method;
        std::uint16_t status;
        std::uint64_t ms;
        char const* level;  // nullptr: no line
    };
    for (auto const& c : std::initializer_list<Case>{
             {"GET", 200, 499, nullptr},
             {"GET", 200, 500, "info"},
             {"GET", 200, 1'999, "info"},
             {"GET", 200, 2'000, "warn"},
             {"POST", 200, 1, "info"},
             {"post", 200, 1, nullptr},
             {"GET", 404, 1, "warn"},
             {"DELETE", 499, 0, "warn"},
             {"GET", 500, 1, "error"},
             {"POST", 503, 3'000, "error"},
         }) {
        testing::TempDir dir;
        log_api_request(dir.path(), c.method, "/api/v2/status", c.status, c.ms, std::nullopt,
                        ManualClock(kMarch4At050607089));
        auto const text = read_day(dir.path());
        SCOPED_TRACE(::testing::Message() << c.method << " " << c.status << " " << c.ms);
        if (!c.level) {
            EXPECT_EQ(text, "");
            continue;
        }
        auto const line = parse_json(text);
        ASSERT_TRUE(line);
        EXPECT_EQ((*line)["level"], c.level);
    }
}

TEST(RequestLog, LineCarriesTheRouteWithoutIdentifiersAndTheCode)
{
    testing::TempDir dir;
    ManualClock clock(kMarch4At050607089);
    log_api_request(dir.path(), "POST", "/api/v2/chats/123e4567-e89b-12d3-a456-426614174000/messages?draft=1",
                    201, 12, std::nullopt, clock);
    log_api_request(dir.path(), "GET", "/api/v2/chats/x y", 404, 3, "not_found", clock);
    EXPECT_EQ(read_day(dir.path()),
              "{\"code\":null,\"event\":\"request\",\"level\":\"info\",\"method\":\"POST\",\"ms\":12,"
              "\"route\":\"/api/v2/chats/:id/messages\",\"source\":\"core\",\"status\":201,"
              "\"t\":\"2026-03-04T05:06:07.089Z\"}\n"
              "{\"code\":\"not_found\",\"event\":\"request\",\"level\":\"warn\",\"method\":\"GET\",\"ms\":3,"
              "\"route\":\"/api/v2/chats/:id\",\"source\":\"core\",\"status\":404,"
              "\"t\":\"2026-03-04T05:06:07.089Z\"}\n");
}

}  // namespace
}  // namespace zolk::server
