#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debug_log/debug_log.hpp"
#include "debug_log/ui_log.hpp"
#include "foundation/clock.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::debug_log {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMarch4At050607089 = 1'772'600'767'089;  // 2026-03-04T05:06:07.089Z
constexpr std::int64_t kMarch4At050700000 = 1'772'600'820'000;  // the next clock minute

std::vector<std::string> day_lines(fs::path const& base)
{
    std::ifstream in(logs_folder(base) / "zolk-2026-03-04.jsonl", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

Json logged(bool written) { return Json{{"ok", true}, {"logged", written}}; }

class UiLog : public ::testing::Test {
protected:
    void SetUp() override { reset_ui_log_window_for_testing(); }

    testing::TempDir m_dir;
    ManualClock m_clock{kMarch4At050607089};
};

TEST_F(UiLog, RefusesBodiesOutsideTheShapeWithTheGenericSentence)
{
    Json const detail_too_long{{"k", std::string(1'993, 'x')}};  // {"k":"…"} is 2,001 bytes
    ASSERT_EQ(compact_json(detail_too_long).size(), 2'001u);
    for (auto const& body : std::initializer_list<Json>{
             Json::array(),
             "text",
             Json::object(),
             Json{{"event", "boot"}},
             Json{{"level", "debug"}, {"event", "boot"}},
             Json{{"level", "INFO"}, {"event", "boot"}},
             Json{{"level", 1}, {"event", "boot"}},
             Json{{"level", "info"}},
             Json{{"level", "info"}, {"event", ""}},
             Json{{"level", "info"}, {"event", "Boot"}},
             Json{{"level", "info"}, {"event", "ui-click"}},
             Json{{"level", "info"}, {"event", "é"}},
             Json{{"level", "info"}, {"event", std::string(61, 'a')}},
             Json{{"level", "info"}, {"event", 7}},
             Json{{"level", "info"}, {"event", "boot"}, {"extra", 1}},
             Json{{"level", "info"}, {"event", "boot"}, {"message", 5}},
             Json{{"level", "info"}, {"event", "boot"}, {"detail", Json::array({1})}},
             Json{{"level", "info"}, {"event", "boot"}, {"detail", "x"}},
             Json{{"level", "info"}, {"event", "boot"}, {"detail", detail_too_long}},
         }) {
        EXPECT_TRUE(testing::is_error(write_ui_log(m_dir.path(), body, m_clock), "invalid_input", 409,
                                      kGenericErrorMessage))
            << body.dump();
    }
    EXPECT_TRUE(day_lines(m_dir.path()).empty());
}

TEST_F(UiLog, WritesTheLineWithMessageAndDetailAlwaysPresent)
{
    Json const detail_at_limit{{"k", std::string(1'992, 'x')}};
    ASSERT_EQ(compact_json(detail_at_limit).size(), 2'000u);
    std::string long_message;
    for (int i = 0; i < 500; ++i)
        long_message += i < 400 ? "ñ" : "z";

    auto const answer = ZOLK_ASSERT_OK(write_ui_log(
        m_dir.path(), Json{{"level", "warn"}, {"event", "ui.click_2"}, {"message", nullptr}}, m_clock));
    EXPECT_TRUE(json_strict_equal(answer, logged(true)));
    ZOLK_ASSERT_OK(write_ui_log(m_dir.path(),
                                Json{{"level", "error"},
                                     {"event", std::string(60, 'e')},
                                     {"message", long_message},
                                     {"detail", detail_at_limit}},
                                m_clock));

    auto const lines = day_lines(m_dir.path());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "{\"detail\":null,\"event\":\"ui.click_2\",\"level\":\"warn\",\"message\":null,"
                        "\"source\":\"ui\",\"t\":\"2026-03-04T05:06:07.089Z\"}");
    auto const second = *parse_json(lines[1]);
    std::string expected_message;
    for (int i = 0; i < 400; ++i)
        expected_message += "ñ";
    EXPECT_EQ(second["message"], expected_message);
    EXPECT_TRUE(json_strict_equal(second["detail"], detail_at_limit));
}

TEST_F(UiLog, WritesAtMost120LinesPerClockMinute)
{
    Json const body{{"level", "info"}, {"event", "tick"}};
    // Refused bodies do not use up the window.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(write_ui_log(m_dir.path(), Json{{"level", "trace"}, {"event", "tick"}}, m_clock));
    for (int i = 0; i < 120; ++i)
        ASSERT_TRUE(json_strict_equal(ZOLK_ASSERT_OK(write_ui_log(m_dir.path(), body, m_clock)), logged(true)));
    EXPECT_TRUE(json_strict_equal(ZOLK_ASSERT_OK(write_ui_log(m_dir.path(), body, m_clock)), logged(false)));
    // A full window does not excuse a bad body.
    EXPECT_TRUE(testing::is_error_code(write_ui_log(m_dir.path(), Json::array(), m_clock), "invalid_input"));

    m_clock.set_unix_ms(kMarch4At050700000);
    EXPECT_TRUE(json_strict_equal(ZOLK_ASSERT_OK(write_ui_log(m_dir.path(), body, m_clock)), logged(true)));
    EXPECT_EQ(day_lines(m_dir.path()).size(), 121u);
}

}  // namespace
}  // namespace zolk::debug_log
