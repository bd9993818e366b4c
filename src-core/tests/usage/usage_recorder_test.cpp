// The usage recorder over a real usage.sqlite3 in a temporary core folder: every recording is a job for the writer
// thread, so each test records, destroys the recorder (which lets the queued jobs run) and then reads the file.
#include "usage/usage_recorder.hpp"

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "foundation/clock.hpp"
#include "sqlite/database.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"
#include "usage/usage_database.hpp"

namespace zolk::usage {
namespace {

namespace fs = std::filesystem;

class UsageRecorderTest : public ::testing::Test {
public:
    fs::path db_path() const { return dir.path() / kUsageDbFileName; }

    // One text answer of the SQL (a JSON array built by SQLite), "" when the query gives nothing.
    std::string read(std::string_view sql) const
    {
        auto db = ZOLK_ASSERT_OK(sqlite::Database::open(db_path(), sqlite::OpenMode::ReadWrite));
        return ZOLK_ASSERT_OK(db.query_text(sql)).value_or("");
    }

    std::string turns() const
    {
        return read("SELECT json_group_array(json_array(turn_id,thread_id,engine,account,model,status,calls,"
                    "first_context,max_context,last_context,window,tokens,source)) FROM "
                    "(SELECT * FROM usage_turns ORDER BY turn_id)");
    }

    std::string limits() const
    {
        return read("SELECT json_group_array(json_array(engine,account,window,resets_at,used)) FROM "
                    "(SELECT * FROM usage_limits ORDER BY engine,account,window,resets_at)");
    }

    testing::TempDir dir;
};

// A "thread/tokenUsage/updated" reading of one engine call.
Json last_call(std::int64_t input, std::int64_t cached, std::int64_t output, std::int64_t window = 200'000)
{
    return Json{{"tokenUsage",
                 {{"last", {{"inputTokens", input}, {"cachedInputTokens", cached}, {"outputTokens", output}}},
                  {"modelContextWindow", window}}}};
}

TEST_F(UsageRecorderTest, TouchesNoFileUntilItRecords)
{
    { UsageRecorder recorder(dir.path()); }
    EXPECT_FALSE(fs::exists(db_path())) << "no recording, no writer, no database";
}

TEST_F(UsageRecorderTest, ATurnsRecordingsLandInItsRowInOrder)
{
    {
        UsageRecorder recorder(dir.path());
        recorder.record_turn_started("codex", "th1", "tu1");
        recorder.record_turn_usage("codex", "th1", "tu1", "cuenta@ejemplo.es", "gpt-5");
        // Only what the row does not hold yet is filled: the first account and model stay.
        recorder.record_turn_usage("codex", "th1", "tu1", "otra", "otro");
        recorder.record_token_usage("codex", "th1", "tu1", last_call(1000, 400, 50));
        recorder.record_token_usage("codex", "th1", "tu1", last_call(3000, 2500, 70));
        recorder.record_turn_completed("codex", "th1", "tu1", "completed-with-a-very-long-status");
        recorder.track_thread("th1", std::string(45, 'x') + "\ncorta\n");
    }
    EXPECT_EQ(turns(), R"([["tu1","th1","codex","cuenta@ejemplo.es","gpt-5","completed-with-a-ver",2,1000,3000,3000,)"
                       R"(200000,"{\"codex\":{\"cache_read\":2900,\"cache_write\":0,\"input\":1100,\"output\":120}}",)"
                       R"("live"]])");
    EXPECT_EQ(read("SELECT json_group_array(json_array(thread_id,instructions_bytes,json_array_length(lines))) "
                   "FROM usage_threads"),
              R"([["th1",52,1]])")
        << "one long line hashed, the short one not";
}

TEST_F(UsageRecorderTest, AnAdaptersOwnReportIsStoredAsItGivesIt)
{
    {
        UsageRecorder recorder(dir.path());
        Json reading = {{"tokenUsage", {{"modelContextWindow", 1'000'000}}},
                        {"zolk",
                         {{"turn", {{"claude", {{"input", 7}}}}},
                          {"calls", 3},
                          {"firstContext", 10},
                          {"maxContext", 30},
                          {"lastContext", 20},
                          {"account", std::string(90, 'a')},
                          {"model", "opus"},
                          {"compactions", 1}}}};
        recorder.record_token_usage("claude", "th2", "tu2", reading);
    }
    EXPECT_EQ(turns(), R"([["tu2","th2","claude",")" + std::string(80, 'a') +
                           R"(","opus",null,3,10,30,20,1000000,"{\"claude\":{\"input\":7}}","live"]])");
}

TEST_F(UsageRecorderTest, DropsReadingsItCannotUse)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    {
        UsageRecorder recorder(dir.path());
        // A token reading with neither an adapter's report nor a last call: nothing, not even the turn's row.
        recorder.record_token_usage("codex", "th", "tu-none", Json{{"tokenUsage", {{"total", {}}}}});
        recorder.record_token_usage("codex", "th", "tu-none", Json::object());
        // Limit readings: a bad account, window or fraction is dropped; the fraction is clamped; a reading of the
        // same window and reset time replaces the earlier one; a missing reset time is 0.
        recorder.record_limit_reading("codex", std::string(81, 'a'), "5h", 0.5, 1);
        recorder.record_limit_reading("codex", "acct", "", 0.5, 1);
        recorder.record_limit_reading("codex", "acct", std::string(65, 'w'), 0.5, 1);
        recorder.record_limit_reading("codex", "acct", "5h", nan, 1);
        recorder.record_limit_reading("codex", "acct", "5h", std::numeric_limits<double>::infinity(), 1);
        recorder.record_limit_reading("codex", "acct", "5h", 1.7, 1);
        recorder.record_limit_reading("codex", "acct", "5h", 0.25, 2);
        recorder.record_limit_reading("codex", "acct", "5h", 0.75, 2);
        recorder.record_limit_reading("codex", "acct", "week", -3.0, std::nullopt);
        recorder.record_limit_reading("codex", std::string(80, 'b'), std::string(64, 'w'), 0.5, 9);
    }
    EXPECT_EQ(turns(), "[]");
    EXPECT_EQ(limits(), R"([["codex","acct","5h",1,1.0],["codex","acct","5h",2,0.75],["codex","acct","week",0,0.0],)"
                        R"(["codex",")" + std::string(80, 'b') + R"(",")" + std::string(64, 'w') + R"(",9,0.5]])");
}

TEST_F(UsageRecorderTest, TheWriterDrainsEveryQueuedJobBeforeTheRecorderGoes)
{
    constexpr int kTurns = 300;
    {
        UsageRecorder recorder(dir.path());
        for (int i = 0; i < kTurns; ++i) {
            std::string const turn = "tu" + std::to_string(i);
            recorder.record_turn_started("codex", "th", turn);
            recorder.record_turn_completed("codex", "th", turn, "completed");
        }
    }
    EXPECT_EQ(read("SELECT json_array(count(*),sum(status='completed'),sum(ended_ms IS NOT NULL)) FROM usage_turns"),
              "[300,300,300]");
}

TEST_F(UsageRecorderTest, AStartPrunesTurnsAndReadingsPastTheirRetention)
{
    std::int64_t const now = now_unix_ms();
    {
        auto db = ZOLK_ASSERT_OK(open_usage_db(db_path()));
        ZOLK_ASSERT_OK(db.execute("INSERT INTO usage_turns(turn_id,thread_id,started_ms) VALUES('old','th',?1),"
                                  "('kept','th',?2)",
                                  now - kTurnRetentionMs - 60'000, now - kTurnRetentionMs + 3'600'000));
        ZOLK_ASSERT_OK(db.execute("INSERT INTO usage_limits VALUES('codex','a','5h',1,0.5,?1),"
                                  "('codex','a','5h',2,0.5,?2)",
                                  now - kLimitRetentionMs - 60'000, now));
    }
    {
        UsageRecorder recorder(dir.path());
        recorder.record_turn_started("codex", "th", "new");
        recorder.record_limit_reading("codex", "a", "week", 0.1, 3);
    }
    EXPECT_EQ(read("SELECT json_group_array(turn_id) FROM (SELECT turn_id FROM usage_turns ORDER BY turn_id)"),
              R"(["kept","new"])");
    EXPECT_EQ(read("SELECT json_group_array(resets_at) FROM (SELECT resets_at FROM usage_limits ORDER BY resets_at)"),
              "[2,3]");
}

TEST_F(UsageRecorderTest, AJobWhoseDatabaseDoesNotOpenIsDroppedWithoutHarm)
{
    fs::path const missing = dir.path() / "no-such-folder";
    {
        UsageRecorder recorder(missing);
        recorder.record_turn_started("codex", "th", "tu");
        recorder.record_limit_reading("codex", "a", "5h", 0.5, 1);
    }
    EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace zolk::usage
