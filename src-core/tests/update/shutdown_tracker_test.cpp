#include "update/shutdown_tracker.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "foundation/state_file.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::update {
namespace {

namespace fs = std::filesystem;

TEST(ShutdownTracker, ReadsHowThePreviousRunEndedAndMarksThisOneOpen)
{
    struct Case {
        std::optional<std::string> marker;         // session.json, none: missing
        std::optional<std::string> last_shutdown;  // last-shutdown.json, none: missing
        std::optional<Json> previous;
        bool after_crash;
    } const cases[] = {
        {std::nullopt, R"({"at":5,"kind":"update"})", Json{{"at", 5}, {"kind", "update"}}, false},
        {std::nullopt, "not json", std::nullopt, false},
        {R"({"open":true})", R"({"at":5})", std::nullopt, true},
        {R"({"open":false})", R"({"at":6})", Json{{"at", 6}}, false},
        {R"({"open":"true"})", std::nullopt, std::nullopt, false},
    };
    for (auto const& c : cases) {
        zolk::testing::TempDir dir;
        auto const core = dir.path() / ".zolk-runtime" / "core";
        auto const updates = dir.path() / ".zolk-runtime" / "updates";
        fs::create_directories(core);
        fs::create_directories(updates);
        if (c.marker)
            std::ofstream(core / "session.json") << *c.marker;
        if (c.last_shutdown)
            std::ofstream(updates / "last-shutdown.json") << *c.last_shutdown;

        auto const tracker = ZOLK_ASSERT_OK(open_shutdown_tracker(dir.path()));
        EXPECT_EQ(tracker->previous.copy(), c.previous) << c.marker.value_or("-");
        EXPECT_EQ(tracker->after_crash, c.after_crash) << c.marker.value_or("-");
        EXPECT_EQ(tracker->status.copy(), (Json{{"phase", "idle"}, {"steps", Json::array()}}));
        EXPECT_FALSE(fs::exists(updates / "last-shutdown.json"));
        auto const marker = parse_json(ZOLK_ASSERT_OK(read_file_if_present(core / "session.json")).value());
        EXPECT_EQ(marker->value("open", false), true);
    }
}

TEST(ShutdownTracker, KeepsTheThreeNewestCheckpoints)
{
    // Called directly, and by the tracker's own thread, which has finished once the tracker is gone.
    for (bool const by_tracker : {false, true}) {
        zolk::testing::TempDir dir;
        auto const checkpoints = dir.path() / ".zolk-runtime" / "updates" / "checkpoints";
        auto const now = fs::file_time_type::clock::now();
        for (int i = 0; i < 5; ++i) {
            auto const folder = checkpoints / ("c" + std::to_string(i));
            fs::create_directories(folder);
            fs::last_write_time(folder, now - std::chrono::hours(10 - i));
        }
        if (by_tracker)
            (void)ZOLK_ASSERT_OK(open_shutdown_tracker(dir.path()));
        else
            prune_checkpoints(dir.path(), kKeptCheckpoints);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(fs::exists(checkpoints / ("c" + std::to_string(i))), i >= 2) << by_tracker << i;
    }
}

}  // namespace
}  // namespace zolk::update
