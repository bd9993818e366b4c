#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "debug_log/debug_log.hpp"
#include "foundation/clock.hpp"
#include "foundation/json.hpp"
#include "support/temp_dir.hpp"

namespace zolk::debug_log {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMarch4At050607089 = 1'772'600'767'089;  // 2026-03-04T05:06:07.089Z
constexpr std::int64_t kJan15Noon = 1'768'478'400'000;           // 2026-01-15T12:00:00.000Z
constexpr std::uintmax_t kMiB = 1024 * 1024;

std::string read_text(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path day_file(fs::path const& base, std::string_view date)
{
    return logs_folder(base) / ("zolk-" + std::string(date) + ".jsonl");
}

// A file of `size` bytes that takes no disk space.
void make_sparse(fs::path const& path, std::uintmax_t size)
{
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

mode_t mode_of(fs::path const& path)
{
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 0777;
}

class DebugLog : public ::testing::Test {
protected:
    void SetUp() override { reset_prune_register_for_testing(); }

    testing::TempDir m_dir;
    fs::path const& base() const { return m_dir.path(); }
};

TEST(DebugLogTime, FormatsUtcWithMillisecondsAndClampsClocksBeforeTheEpoch)
{
    struct Case {
        std::int64_t clock_ms;
        char const* timestamp;
        char const* date;
    };
    for (auto const& c : std::initializer_list<Case>{
             {kMarch4At050607089, "2026-03-04T05:06:07.089Z", "2026-03-04"},
             {1'709'251'199'999, "2024-02-29T23:59:59.999Z", "2024-02-29"},
             {0, "1970-01-01T00:00:00.000Z", "1970-01-01"},
             {-5'000, "1970-01-01T00:00:00.000Z", "1970-01-01"},
         }) {
        ManualClock clock(c.clock_ms);
        auto const now = utc_now_millis(clock);
        EXPECT_EQ(log_timestamp_text(now), c.timestamp) << c.clock_ms;
        EXPECT_EQ(log_date_text(now), c.date) << c.clock_ms;
    }
}

TEST_F(DebugLog, WritesOneCompactLineWithSortedMembersAndItsOwnTimestamp)
{
    ManualClock clock(kMarch4At050607089);
    append_debug_log(base(), OrderedJson{{"source", "core"}, {"event", "boot"}, {"level", "info"}, {"t", "x"}},
                     clock);
    append_debug_log(base(), Json{{"zeta", nullptr}, {"message", "ñ \"q\""}}, clock);
    auto const file = day_file(base(), "2026-03-04");
    EXPECT_EQ(read_text(file),
              "{\"event\":\"boot\",\"level\":\"info\",\"source\":\"core\",\"t\":\"2026-03-04T05:06:07.089Z\"}\n"
              "{\"message\":\"ñ \\\"q\\\"\",\"t\":\"2026-03-04T05:06:07.089Z\",\"zeta\":null}\n");
    EXPECT_EQ(mode_of(logs_folder(base())), 0700u);
    EXPECT_EQ(mode_of(file), 0600u);
}

TEST_F(DebugLog, ValuesThatAreNotObjectsWriteNothing)
{
    ManualClock clock(kMarch4At050607089);
    append_debug_log(base(), Json::array({1, 2}), clock);
    append_debug_log(base(), "text", clock);
    append_debug_log(base(), nullptr, clock);
    EXPECT_FALSE(fs::exists(day_file(base(), "2026-03-04")));
    // A base that cannot hold the folder loses the line without complaint.
    std::ofstream(base() / "plain-file") << "x";
    append_debug_log(base() / "plain-file", Json{{"event", "boot"}}, clock);
}

TEST_F(DebugLog, EachUtcDayHasItsOwnFile)
{
    ManualClock clock(1'767'311'999'999);  // 2026-01-01T23:59:59.999Z
    append_debug_log(base(), Json{{"n", 1}}, clock);
    clock.advance_ms(1);
    append_debug_log(base(), Json{{"n", 2}}, clock);
    EXPECT_EQ(read_text(day_file(base(), "2026-01-01")), "{\"n\":1,\"t\":\"2026-01-01T23:59:59.999Z\"}\n");
    EXPECT_EQ(read_text(day_file(base(), "2026-01-02")), "{\"n\":2,\"t\":\"2026-01-02T00:00:00.000Z\"}\n");
}

TEST_F(DebugLog, AFileStopsTakingLinesOnceItHolds20MiB)
{
    ManualClock clock(kMarch4At050607089);
    auto const file = day_file(base(), "2026-03-04");
    fs::create_directories(file.parent_path());
    Json const long_line{{"message", std::string(5000, 'x')}};

    // One byte under the cap: the next line goes in whatever its length, and nothing after it.
    make_sparse(file, kMaxDailyFileBytes - 1);
    append_debug_log(base(), long_line, clock);
    auto const grown = fs::file_size(file);
    EXPECT_GT(grown, kMaxDailyFileBytes + 5000);
    append_debug_log(base(), long_line, clock);
    EXPECT_EQ(fs::file_size(file), grown);

    // Exactly at the cap: no further line that day.
    fs::resize_file(file, kMaxDailyFileBytes);
    append_debug_log(base(), Json{{"n", 1}}, clock);
    EXPECT_EQ(fs::file_size(file), kMaxDailyFileBytes);
}

TEST_F(DebugLog, PruningKeepsFourteenDaysAndNeverTouchesOtherNames)
{
    auto const logs = logs_folder(base());
    fs::create_directories(logs);
    std::vector<std::string> const kept{"zolk-2026-01-01.jsonl", "zolk-2026-01-14.jsonl", "zolk-notes.jsonl",
                                        "zolk-2026-13-01.jsonl", "zolk-2025-02-29.jsonl", "other.jsonl",
                                        "zolk-2025-12-31.jsonl.bak", "zolk-.jsonl"};
    std::vector<std::string> const deleted{"zolk-2025-12-31.jsonl", "zolk-2024-06-01.jsonl"};
    for (auto const& name : kept)
        std::ofstream(logs / name) << "{}\n";
    for (auto const& name : deleted)
        std::ofstream(logs / name) << "{}\n";

    // The first write of the day prunes.
    ManualClock clock(kJan15Noon);
    append_debug_log(base(), Json{{"n", 1}}, clock);
    for (auto const& name : kept)
        EXPECT_TRUE(fs::exists(logs / name)) << name;
    for (auto const& name : deleted)
        EXPECT_FALSE(fs::exists(logs / name)) << name;
    EXPECT_TRUE(fs::exists(logs / "zolk-2026-01-15.jsonl"));
}

TEST_F(DebugLog, PruningKeepsOnlyTheNewestFilesUpTo200MiB)
{
    auto const logs = logs_folder(base());
    fs::create_directories(logs);
    // Fourteen files of 15 MiB dated 2026-01-02 to 2026-01-15: the oldest would bring the total to 210 MiB.
    for (int day = 2; day <= 15; ++day) {
        char name[32];
        std::snprintf(name, sizeof name, "zolk-2026-01-%02d.jsonl", day);
        make_sparse(logs / name, 15 * kMiB);
    }
    prune_debug_logs(logs, utc_now_millis(ManualClock(kJan15Noon)));
    EXPECT_FALSE(fs::exists(logs / "zolk-2026-01-02.jsonl"));
    for (int day = 3; day <= 15; ++day) {
        char name[32];
        std::snprintf(name, sizeof name, "zolk-2026-01-%02d.jsonl", day);
        EXPECT_TRUE(fs::exists(logs / name)) << name;
    }
}

TEST_F(DebugLog, PrunesAtTheFirstWriteOfEachDayAndAfterAProcessStart)
{
    auto const logs = logs_folder(base());
    auto const stale = logs / "zolk-2020-01-01.jsonl";
    ManualClock clock(kJan15Noon);
    append_debug_log(base(), Json{{"n", 1}}, clock);

    std::ofstream(stale) << "{}\n";
    append_debug_log(base(), Json{{"n", 2}}, clock);
    EXPECT_TRUE(fs::exists(stale)) << "a second write the same day must not prune";

    clock.advance_ms(24LL * 3600 * 1000);
    append_debug_log(base(), Json{{"n", 3}}, clock);
    EXPECT_FALSE(fs::exists(stale)) << "the first write of the next day prunes";

    std::ofstream(stale) << "{}\n";
    reset_prune_register_for_testing();
    append_debug_log(base(), Json{{"n", 4}}, clock);
    EXPECT_FALSE(fs::exists(stale)) << "a fresh process prunes at its first write";
}

TEST_F(DebugLog, LinesFromManyThreadsLandWhole)
{
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 40;
    ManualClock clock(kMarch4At050607089);
    {
        std::vector<std::jthread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([&, t] {
                for (int i = 0; i < kLinesEach; ++i)
                    append_debug_log(base(), Json{{"thread", t}, {"pad", std::string(8000, 'a' + t)}}, clock);
            });
        }
    }
    std::ifstream in(day_file(base(), "2026-03-04"));
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        auto const parsed = parse_json(line);
        ASSERT_TRUE(parsed && parsed->is_object()) << "line " << lines << " is torn";
    }
    EXPECT_EQ(lines, kThreads * kLinesEach);
}

}  // namespace
}  // namespace zolk::debug_log
