// The usage database's opening: the schema on a new file, and the columns an older file lacks added in place.
#include "usage/usage_database.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::usage {
namespace {

namespace fs = std::filesystem;

std::string text(sqlite::Database& db, std::string_view sql)
{
    return ZOLK_ASSERT_OK(db.query_text(sql)).value_or("");
}

// The column names of a table, in their order.
std::string columns(sqlite::Database& db, std::string_view table)
{
    return text(db, "SELECT group_concat(name,',') FROM pragma_table_info('" + std::string(table) + "')");
}

TEST(UsageDatabase, AnOlderFileGetsItsMissingColumnsAndKeepsItsRows)
{
    testing::TempDir dir;
    fs::path const path = dir / kUsageDbFileName;
    {
        // The file as an earlier version wrote it: no `last_context` on turns, no `source` on interface usage.
        auto old = ZOLK_ASSERT_OK(sqlite::Database::open(path, sqlite::OpenMode::ReadWriteCreate));
        ZOLK_ASSERT_OK(old.exec(
            "CREATE TABLE usage_turns(turn_id TEXT PRIMARY KEY,thread_id TEXT NOT NULL,engine TEXT,account TEXT,"
            "model TEXT,started_ms INTEGER,ended_ms INTEGER,status TEXT,calls INTEGER,first_context INTEGER,"
            "max_context INTEGER,window INTEGER,tokens TEXT,measured TEXT,compactions INTEGER,source TEXT);"
            "CREATE TABLE ui_usage(at_ms INTEGER NOT NULL,kind TEXT NOT NULL,name TEXT NOT NULL);"
            "INSERT INTO usage_turns(turn_id,thread_id,started_ms) VALUES('tu','th',5);"
            "INSERT INTO ui_usage VALUES(7,'view','chats')"));
    }
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open == 0 ? "first open migrates" : "a second open changes nothing");
        auto db = ZOLK_ASSERT_OK(open_usage_db(path));
        EXPECT_EQ(columns(db, "usage_turns"),
                  "turn_id,thread_id,engine,account,model,started_ms,ended_ms,status,calls,first_context,max_context,"
                  "window,tokens,measured,compactions,source,last_context");
        EXPECT_EQ(columns(db, "ui_usage"), "at_ms,kind,name,source");
        EXPECT_EQ(text(db, "SELECT json_group_array(json_array(turn_id,thread_id,started_ms,last_context)) FROM "
                           "usage_turns"),
                  R"([["tu","th",5,null]])");
        EXPECT_EQ(text(db, "SELECT json_group_array(json_array(at_ms,kind,name,source)) FROM ui_usage"),
                  R"([[7,"view","chats","pc"]])")
            << "rows from before the column read as the computer's";
        EXPECT_EQ(text(db, "PRAGMA journal_mode"), "wal");
    }
}

TEST(UsageDatabase, ANewFileHoldsEveryTable)
{
    testing::TempDir dir;
    auto db = ZOLK_ASSERT_OK(open_usage_db(dir / kUsageDbFileName));
    EXPECT_EQ(text(db, "SELECT group_concat(name,',') FROM (SELECT name FROM sqlite_master WHERE type='table' "
                       "ORDER BY name)"),
              "person_messages,ui_usage,usage_guion,usage_limits,usage_meta,usage_threads,usage_turns");
    ZOLK_ASSERT_OK(insert_live_turn(db, "tu", "th", "codex", 42));
    ZOLK_ASSERT_OK(insert_live_turn(db, "tu", "other", "claude", 43));
    EXPECT_EQ(text(db, "SELECT json_group_array(json_array(turn_id,thread_id,engine,started_ms,source)) FROM "
                       "usage_turns"),
              R"([["tu","th","codex",42,"live"]])")
        << "a turn's row is created once";
}

TEST(UsageDatabase, AFileThatIsNoDatabaseDoesNotOpen)
{
    testing::TempDir dir;
    fs::path const path = dir / kUsageDbFileName;
    std::ofstream(path) << "no database but text long enough to fill the header of one, and more besides";
    EXPECT_TRUE(testing::is_error_code(open_usage_db(path), "storage_error"));
}

}  // namespace
}  // namespace zolk::usage
