#include <fstream>

#include <gtest/gtest.h>

#include "app_store/app_store.hpp"
#include "app_store/store_backups.hpp"
#include "app_store/store_copy_thread.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::app_store {
namespace {

namespace fs = std::filesystem;

void age(fs::path const& path, std::chrono::seconds by)
{
    fs::last_write_time(path, fs::file_time_type::clock::now() - by);
}

TEST(DailyStoreCopy, CopiesWhenNoneOrTheNewestIsADayOld)
{
    testing::TempDir dir;
    auto const db = dir / "app.sqlite3";
    auto store = ZOLK_ASSERT_OK(open_app_store(db));

    auto first = ZOLK_ASSERT_OK(daily_store_copy(db));
    ASSERT_TRUE(first.has_value());
    {
        // The copy is a complete database that opens and passes its own check.
        auto copy = ZOLK_ASSERT_OK(sqlite::Database::open(*first, sqlite::OpenMode::ReadOnly));
        EXPECT_EQ(*ZOLK_ASSERT_OK(copy.query_text("PRAGMA quick_check")), "ok");
    }
    EXPECT_EQ(ZOLK_ASSERT_OK(daily_store_copy(db)), std::nullopt);

    age(*first, std::chrono::seconds(86400 - 60));
    EXPECT_EQ(ZOLK_ASSERT_OK(daily_store_copy(db)), std::nullopt);
    age(*first, std::chrono::seconds(86400));
    auto second = ZOLK_ASSERT_OK(daily_store_copy(db));
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*second, *first);

    // A newest copy dated in the future means no copy is due.
    fs::last_write_time(*second, fs::file_time_type::clock::now() + std::chrono::hours(1));
    age(*first, std::chrono::seconds(3 * 86400));
    EXPECT_EQ(ZOLK_ASSERT_OK(daily_store_copy(db)), std::nullopt);
}

TEST(DailyStoreCopy, RemovesLeftoverPartialCopiesAndPrunesToThree)
{
    testing::TempDir dir;
    auto const db = dir / "app.sqlite3";
    auto store = ZOLK_ASSERT_OK(open_app_store(db));
    for (int i = 0; i < 5; ++i) {
        auto p = dir / ("app.sqlite3.before-core-" + std::to_string(i) + ".sqlite3");
        std::ofstream(p) << "x";
        age(p, std::chrono::seconds(2 * 86400 + 100 * (5 - i)));
    }
    auto const leftover = dir / "app.sqlite3.before-core-y.sqlite3.part";
    std::ofstream(leftover) << "x";
    auto const untouched = {dir / "app.sqlite3.before-core-z.txt", dir / "other.before-core-a.sqlite3.part",
                            dir / "notes.sqlite3"};
    for (auto const& p : untouched)
        std::ofstream(p) << "x";

    auto made = ZOLK_ASSERT_OK(daily_store_copy(db));
    ASSERT_TRUE(made.has_value());
    EXPECT_FALSE(fs::exists(leftover));
    for (auto const& p : untouched)
        EXPECT_TRUE(fs::exists(p)) << p;
    auto const kept = list_store_backups(db);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].path, *made);
    EXPECT_EQ(kept[1].path, dir / "app.sqlite3.before-core-4.sqlite3");
    EXPECT_EQ(kept[2].path, dir / "app.sqlite3.before-core-3.sqlite3");
}

TEST(DailyStoreCopy, MissingDatabaseIsStorageErrorAndLeavesNoFile)
{
    testing::TempDir dir;
    EXPECT_TRUE(testing::is_error_code(daily_store_copy(dir / "app.sqlite3"), "storage_error"));
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace zolk::app_store

namespace zolk::app_store {
namespace {

std::vector<Json> log_lines(fs::path const& base)
{
    std::vector<Json> lines;
    auto const logs = base / ".zolk-runtime" / "core" / "logs";
    if (!fs::exists(logs))
        return lines;
    for (auto const& entry : fs::directory_iterator(logs)) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            lines.push_back(Json::parse(line));
    }
    return lines;
}

TEST(StoreCopyThread, CopiesOnceAndLogsTheCopy)
{
    testing::TempDir dir;
    auto const db = dir / ".zolk-runtime" / "core" / "app.sqlite3";
    auto store = ZOLK_ASSERT_OK(open_app_store(db));
    start_store_copy_thread(db).join();
    EXPECT_EQ(list_store_backups(db).size(), 1u);
    start_store_copy_thread(db).join();  // not due again: no copy, no line
    EXPECT_EQ(list_store_backups(db).size(), 1u);

    auto const lines = log_lines(dir.path());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["event"], "store.copy");
    EXPECT_EQ(lines[0]["level"], "info");
    EXPECT_EQ(lines[0]["source"], "core");
    EXPECT_TRUE(lines[0]["ms"].is_number_integer());
    EXPECT_EQ(lines[0]["mb"], 0);
}

TEST(StoreCopyThread, FailureIsLoggedWithItsCode)
{
    testing::TempDir dir;
    auto const db = dir / ".zolk-runtime" / "core" / "app.sqlite3";
    fs::create_directories(db.parent_path());
    EXPECT_FALSE(run_daily_store_copy(db));  // no database to copy
    auto const lines = log_lines(dir.path());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["level"], "warn");
    EXPECT_EQ(lines[0]["code"], "storage_error");
}

TEST(StoreCopyThread, ShortPathStillCopiesWithoutALogLine)
{
    testing::TempDir dir;
    auto const cwd = fs::current_path();
    fs::current_path(dir.path());
    {
        auto store = ZOLK_ASSERT_OK(open_app_store("app.sqlite3"));
        EXPECT_TRUE(run_daily_store_copy("app.sqlite3"));
        EXPECT_EQ(list_store_backups(fs::absolute("app.sqlite3")).size(), 1u);
    }
    fs::current_path(cwd);
}

}  // namespace
}  // namespace zolk::app_store
