#include <gtest/gtest.h>

#include <sys/stat.h>
#include <vector>

#include "journal_store/journal_fixtures.hpp"
#include "journal_store/journal_store.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::journal_store {
namespace {

Json const kSnapshot = Json::parse(R"({
    "callback_signals": {"s1": {"x": [1, 2.5]}},
    "events": [{"id": 1, "method": "a"}, {"id": 2, "method": "b"}, {"method": "no id"}, {"id": -3}],
    "model_defaults": {"t1": {"model": "m"}},
    "next_event": 3,
    "operations": [
        {"key": "b", "thread_id": "t1", "turn_id": null},
        {"key": "a", "thread_id": "t1", "turn_id": "u1"},
        {"thread_id": "t1", "turn_id": "u9"}
    ],
    "recovery_required": true,
    "subagents": {"sa": {"id": "sa"}},
    "threads": {"t1": "C:\\w"}
})");

// Every change to the three tables, in the order it happened.
void install_audit(sqlite::Database& db)
{
    ZOLK_ASSERT_OK(db.exec(
        "CREATE TABLE audit(entry TEXT);"
        "CREATE TRIGGER rows_i AFTER INSERT ON rows BEGIN INSERT INTO audit VALUES('rows insert '||NEW.key); END;"
        "CREATE TRIGGER rows_u AFTER UPDATE ON rows BEGIN INSERT INTO audit VALUES('rows update '||NEW.key); END;"
        "CREATE TRIGGER rows_d AFTER DELETE ON rows BEGIN INSERT INTO audit VALUES('rows delete '||OLD.key); END;"
        "CREATE TRIGGER ev_i AFTER INSERT ON events BEGIN INSERT INTO audit VALUES('events insert '||NEW.id); END;"
        "CREATE TRIGGER ev_u AFTER UPDATE ON events BEGIN INSERT INTO audit VALUES('events update '||NEW.id); END;"
        "CREATE TRIGGER ev_d AFTER DELETE ON events BEGIN INSERT INTO audit VALUES('events delete '||OLD.id); END;"
        "CREATE TRIGGER meta_i AFTER INSERT ON meta BEGIN INSERT INTO audit VALUES('meta insert '||NEW.key); END;"
        "CREATE TRIGGER meta_u AFTER UPDATE ON meta BEGIN INSERT INTO audit VALUES('meta update '||NEW.key); END;"
        "CREATE TRIGGER meta_d AFTER DELETE ON meta BEGIN INSERT INTO audit VALUES('meta delete '||OLD.key); END;"));
}

std::vector<std::string> take_audit(sqlite::Database& db)
{
    std::vector<std::string> entries;
    auto statement = ZOLK_ASSERT_OK(db.prepare("SELECT entry FROM audit ORDER BY rowid"));
    while (*statement.step())
        entries.push_back(statement.column_text(0));
    ZOLK_ASSERT_OK(db.exec("DELETE FROM audit"));
    return entries;
}

std::vector<std::int64_t> stored_event_ids(sqlite::Database& db)
{
    std::vector<std::int64_t> ids;
    auto statement = ZOLK_ASSERT_OK(db.prepare("SELECT id FROM events ORDER BY id"));
    while (*statement.step())
        ids.push_back(statement.column_int64(0));
    return ids;
}

Json with_events(std::vector<int> const& ids)
{
    Json journal = Json::parse(R"({"operations": [], "threads": {}})");
    journal["events"] = Json::array();
    for (int id : ids)
        journal["events"].push_back({{"id", id}});
    return journal;
}

TEST(JournalWrite, AnEmptyFolderOpensWithoutAJournalAndTheFirstWriteStillStoresTheRecoveryFlag)
{
    testing::TempDir dir;
    auto opened = ZOLK_ASSERT_OK(open_journal_store(dir.path(), stand_in_check));
    EXPECT_FALSE(opened.journal.has_value());
    ZOLK_ASSERT_OK(write_journal(*opened.store, Json::parse(R"({"operations": [], "threads": {}})")));

    auto db = peek(dir.path());
    EXPECT_EQ(ZOLK_ASSERT_OK(db.query_text("SELECT value FROM meta WHERE key='recovery_required'")), "false");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "journal.sqlite3").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(JournalWrite, AWrittenJournalLoadsBackWithOperationsInKeyOrderAndWithoutUnkeyedEntries)
{
    testing::TempDir dir;
    {
        auto opened = ZOLK_ASSERT_OK(open_journal_store(dir.path(), stand_in_check));
        ZOLK_ASSERT_OK(write_journal(*opened.store, kSnapshot));
    }
    auto reopened = ZOLK_ASSERT_OK(open_journal_store(dir.path(), stand_in_check));
    ASSERT_TRUE(reopened.journal.has_value());

    Json expected = kSnapshot;
    expected["operations"] = Json::array({kSnapshot["operations"][1], kSnapshot["operations"][0]});
    expected["events"] = Json::array({kSnapshot["events"][0], kSnapshot["events"][1]});
    EXPECT_JSON_EQ(*reopened.journal, expected);
}

TEST(JournalWrite, OnlyWhatChangedSinceTheLastWriteReachesTheDatabase)
{
    testing::TempDir dir;
    {
        auto opened = ZOLK_ASSERT_OK(open_journal_store(dir.path(), stand_in_check));
        ZOLK_ASSERT_OK(write_journal(*opened.store, kSnapshot));
    }
    // Reopened, the store knows what it holds from the load alone.
    auto opened = ZOLK_ASSERT_OK(open_journal_store(dir.path(), stand_in_check));
    auto db = peek(dir.path());
    install_audit(db);

    ZOLK_ASSERT_OK(write_journal(*opened.store, kSnapshot));
    EXPECT_TRUE(take_audit(db).empty());

    Json changed = kSnapshot;
    changed["threads"]["t2"] = "C:\\x";
    changed["model_defaults"]["t1"]["model"] = "n";
    changed["subagents"].erase("sa");
    changed["events"][1]["method"] = "changed";  // written before: never rewritten
    changed["events"].push_back({{"id", 4}});
    changed["next_event"] = 5;
    ZOLK_ASSERT_OK(write_journal(*opened.store, changed));
    EXPECT_EQ(take_audit(db), (std::vector<std::string>{
                                  "rows insert t2",
                                  "rows update t1",
                                  "rows delete sa",
                                  "events insert 4",
                                  "meta update next_event",
                                  "meta update recovery_required",
                              }));

    // A snapshot without next_event leaves the stored counter in place.
    changed.erase("next_event");
    ZOLK_ASSERT_OK(write_journal(*opened.store, changed));
    EXPECT_EQ(take_audit(db), std::vector<std::string>{"meta update recovery_required"});
    EXPECT_EQ(ZOLK_ASSERT_OK(db.query_text("SELECT value FROM meta WHERE key='next_event'")), "5");
}

TEST(JournalWrite, DeletedEventsTakeOnlyTheirOwnIds)
{
    struct Case {
        std::vector<int> before;
        std::vector<int> after;
    };
    for (auto const& [before, after] : {Case{{5, 6, 7, 9}, {9}}, Case{{5, 6, 7}, {6}}, Case{{1, 2, 3}, {}}}) {
        testing::TempDir dir;
        auto opened = ZOLK_ASSERT_OK(open_journal_store(dir.path(), stand_in_check));
        ZOLK_ASSERT_OK(write_journal(*opened.store, with_events(before)));
        ZOLK_ASSERT_OK(write_journal(*opened.store, with_events(after)));
        auto db = peek(dir.path());
        EXPECT_EQ(stored_event_ids(db), std::vector<std::int64_t>(after.begin(), after.end()));
    }
}

TEST(JournalWrite, AFailedWriteLeavesTheDatabaseAsItWasAndTheNextWriteBringsEverything)
{
    testing::TempDir dir;
    auto opened = ZOLK_ASSERT_OK(open_journal_store(dir.path(), stand_in_check));
    ZOLK_ASSERT_OK(write_journal(*opened.store, kSnapshot));
    auto db = peek(dir.path());
    ZOLK_ASSERT_OK(db.exec("CREATE TRIGGER refuse BEFORE INSERT ON rows WHEN NEW.key='boom' "
                           "BEGIN SELECT RAISE(ABORT,'refused'); END;"));

    Json changed = kSnapshot;
    changed["next_event"] = 9;
    changed["events"].push_back({{"id", 8}});
    changed["threads"]["boom"] = "C:\\b";
    EXPECT_TRUE(testing::is_error_code(write_journal(*opened.store, changed), "storage_error"));
    EXPECT_EQ(ZOLK_ASSERT_OK(db.query_text("SELECT value FROM meta WHERE key='next_event'")), "3");
    EXPECT_EQ(stored_event_ids(db), (std::vector<std::int64_t>{1, 2}));

    ZOLK_ASSERT_OK(db.exec("DROP TRIGGER refuse"));
    ZOLK_ASSERT_OK(write_journal(*opened.store, changed));
    EXPECT_EQ(ZOLK_ASSERT_OK(db.query_text("SELECT value FROM meta WHERE key='next_event'")), "9");
    EXPECT_EQ(stored_event_ids(db), (std::vector<std::int64_t>{1, 2, 8}));
    EXPECT_EQ(ZOLK_ASSERT_OK(db.query_text("SELECT body FROM rows WHERE part=1 AND key='boom'")), "\"C:\\\\b\"");
}

}  // namespace
}  // namespace zolk::journal_store
