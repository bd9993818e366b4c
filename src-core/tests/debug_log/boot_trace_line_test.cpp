#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "debug_log/boot_trace_line.hpp"
#include "debug_log/debug_log.hpp"
#include "foundation/boot_trace.hpp"
#include "foundation/clock.hpp"
#include "support/temp_dir.hpp"

namespace zolk::debug_log {
namespace {

constexpr std::int64_t kMarch4At050607089 = 1'772'600'767'089;  // 2026-03-04T05:06:07.089Z

class BootTraceLine : public ::testing::Test {
protected:
    void SetUp() override { reset_boot_trace_for_testing(); }
    void TearDown() override { reset_boot_trace_for_testing(); }

    std::vector<Json> boot_lines()
    {
        std::vector<Json> lines;
        std::ifstream in(logs_folder(m_dir.path()) / "zolk-2026-03-04.jsonl");
        for (std::string line; std::getline(in, line);) {
            Json parsed = Json::parse(line);
            if (parsed["event"] == "boot")
                lines.push_back(std::move(parsed));
        }
        return lines;
    }

    testing::TempDir m_dir;
    ManualClock m_clock{kMarch4At050607089};
};

TEST_F(BootTraceLine, TheFirstFinishWritesTheOneLineAndLaterMarksChangeNothing)
{
    boot_trace_mark("serving");
    boot_trace_mark("window");
    boot_trace_finish(m_dir.path(), "first_chat", m_clock);
    boot_trace_mark("late");
    boot_trace_finish(m_dir.path(), "first_chat_again", m_clock);

    auto const lines = boot_lines();
    ASSERT_EQ(lines.size(), 1u);
    Json const& line = lines[0];
    EXPECT_EQ(line["source"], "core");
    EXPECT_EQ(line["level"], "info");
    EXPECT_EQ(line["t"], "2026-03-04T05:06:07.089Z");
    // Phase times count from the process's creation: the time the program took to load comes first.
    ASSERT_TRUE(line["loaded_ms"].is_number_integer());
    std::int64_t const loaded = line["loaded_ms"].get<std::int64_t>();
    EXPECT_GE(loaded, 0);
    EXPECT_LT(loaded, 60'000);
    auto const phases = boot_trace_phases();
    ASSERT_EQ(phases.size(), 3u);
    EXPECT_EQ(line["ms"], loaded + phases.back().at_ms);
    EXPECT_EQ(line["phases"], (Json{{"first_chat", loaded + phases[2].at_ms},
                                    {"serving", loaded + phases[0].at_ms},
                                    {"window", loaded + phases[1].at_ms}}));
}

TEST_F(BootTraceLine, APhaseThatDidNotFitLeavesTheLastRecordedTime)
{
    for (std::size_t i = 0; i < kMaxBootPhases; ++i)
        boot_trace_mark("phase_" + std::to_string(i));
    boot_trace_finish(m_dir.path(), "first_chat", m_clock);

    auto const lines = boot_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FALSE(lines[0]["phases"].contains("first_chat"));
    EXPECT_EQ(lines[0]["ms"], lines[0]["loaded_ms"].get<std::int64_t>() + boot_trace_phases().back().at_ms);
}

TEST_F(BootTraceLine, TwoThreadsFinishingTogetherWriteOneLine)
{
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([this] { boot_trace_finish(m_dir.path(), "first_chat", m_clock); });
    threads.clear();
    EXPECT_EQ(boot_lines().size(), 1u);
}

}  // namespace
}  // namespace zolk::debug_log
