#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

#include "foundation/uuid.hpp"
#include "journal_store/journal_fixtures.hpp"
#include "journal_store/journal_import.hpp"
#include "journal_store/journal_store.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::journal_store {
namespace {

namespace fs = std::filesystem;

Json const kFileJournal = Json::parse(R"({
    "events": [{"id": 1}, {"id": 2}],
    "next_event": 3,
    "operations": [{"key": "a", "thread_id": "t1", "turn_id": "u1"}],
    "threads": {"t1": "C:\\w"}
})");

// The journal as the store loads it back: every member present.
Json loaded_form(Json journal)
{
    for (char const* name : {"model_defaults", "subagents", "callback_signals"}) {
        if (!journal.contains(name))
            journal[name] = Json::object();
    }
    if (!journal.contains("recovery_required"))
        journal["recovery_required"] = false;
    return journal;
}

std::optional<std::string> stored_meta(fs::path const& folder, char const* key)
{
    auto db = peek(folder);
    return ZOLK_ASSERT_OK(db.query_text("SELECT value FROM meta WHERE key=?1", key));
}

bool is_corrupt_name(std::string const& name, std::string const& suffix)
{
    std::string const prefix = "journal.corrupt-";
    return name.starts_with(prefix) && name.ends_with(suffix)
        && is_uuid_text(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

TEST(JournalOpen, AnUnusableDatabaseIsSetAsideAndJournalJsonImportedIntoAFreshOne)
{
    enum class Damage { NotADatabase, BodyNotJson };
    for (auto const damage : {Damage::NotADatabase, Damage::BodyNotJson}) {
        testing::TempDir dir;
        if (damage == Damage::NotADatabase) {
            write_text(dir / "journal.sqlite3", std::string(4096, 'x'));
        } else {
            auto opened = ZOLK_ASSERT_OK(open_journal_store(dir.path(), stand_in_check));
            ZOLK_ASSERT_OK(write_journal(*opened.store, Json::parse(R"({"operations": [], "threads": {"t9": "C:\\z"}})")));
            auto db = peek(dir.path());
            // A row whose body is not JSON loads as null, which this journal check refuses.
            ZOLK_ASSERT_OK(db.exec("UPDATE rows SET body='{broken' WHERE key='t9'"));
        }
        write_text(dir / "journal.json", kFileJournal.dump());

        auto opened = ZOLK_ASSERT_OK(open_journal_store(dir.path(), stand_in_check));
        ASSERT_TRUE(opened.journal.has_value());
        EXPECT_JSON_EQ(*opened.journal, loaded_form(kFileJournal));
        auto const aside = files_starting_with(dir.path(), "journal.corrupt-");
        ASSERT_FALSE(aside.empty());
        EXPECT_TRUE(is_corrupt_name(*aside.begin(), ".sqlite3")) << *aside.begin();
        if (damage == Damage::NotADatabase) {
            EXPECT_EQ(read_text(dir / *aside.begin()), std::string(4096, 'x'));
        }
    }
}

TEST(JournalOpen, JournalJsonIsImportedOnceAndAgainOnlyAfterAnotherWriterChangedIt)
{
    testing::TempDir dir;
    write_text(dir / "journal.json", kFileJournal.dump());
    write_text(dir / "journal.previous.json", kFileJournal.dump());
    {
        auto opened = ZOLK_ASSERT_OK(open_journal_store(dir.path(), stand_in_check));
        ASSERT_TRUE(opened.journal.has_value());
        EXPECT_JSON_EQ(*opened.journal, loaded_form(kFileJournal));
        EXPECT_FALSE(fs::exists(dir / "journal.previous.json"));

        Json later = *opened.journal;
        later["threads"]["t2"] = "C:\\x";
        later["events"].push_back({{"id", 3}});
        later["next_event"] = 4;
        ZOLK_ASSERT_OK(write_journal(*opened.store, later));
    }
    {
        // Unchanged journal.json: not imported again, so event 3 is still there.
        auto opened = ZOLK_ASSERT_OK(open_journal_store(dir.path(), stand_in_check));
        ASSERT_TRUE(opened.journal.has_value());
        EXPECT_EQ((*opened.journal)["events"].size(), 3u);
    }
    write_text(dir / "journal.json", Json::parse(R"({
        "events": [{"id": 7}],
        "next_event": 2,
        "operations": [{"key": "b", "thread_id": "t3"}],
        "recovery_required": true,
        "threads": {"t3": "C:\\other"}
    })").dump());
    auto opened = ZOLK_ASSERT_OK(open_journal_store(dir.path(), stand_in_check));
    ASSERT_TRUE(opened.journal.has_value());
    EXPECT_JSON_EQ(*opened.journal, loaded_form(Json::parse(R"({
        "events": [{"id": 7}],
        "next_event": 4,
        "operations": [{"key": "a", "thread_id": "t1", "turn_id": "u1"}, {"key": "b", "thread_id": "t3"}],
        "recovery_required": true,
        "threads": {"t1": "C:\\w", "t2": "C:\\x", "t3": "C:\\other"}
    })")));
}

TEST(JournalOpen, TheStoresOwnCopyIsSkippedWhileTheDatabaseKnowsItAndTakenByAFreshDatabase)
{
    testing::TempDir dir;
    Json const journal = loaded_form(kFileJournal);
    {
        auto opened = ZOLK_ASSERT_OK(open_journal_store(dir.path(), stand_in_check));
        ZOLK_ASSERT_OK(write_journal(*opened.store, journal));
        EXPECT_TRUE(write_journal_json(*opened.store, dir.path(), journal));
    }
    Json copy = journal;
    copy["written_by_journal_store"] = true;
    copy["next_event"] = 10'000'003;
    EXPECT_EQ(read_text(dir / "journal.json"), compact_json(copy));
    struct stat info {};
    ASSERT_EQ(::stat((dir / "journal.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(dir / "journal.tmp"));

    {
        auto opened = ZOLK_ASSERT_OK(open_journal_store(dir.path(), stand_in_check));
        EXPECT_EQ((*opened.journal)["next_event"], 3);
    }
    // Touched without being changed by anyone else: the flag in the file keeps it out.
    fs::last_write_time(dir / "journal.json", fs::last_write_time(dir / "journal.json") + std::chrono::seconds(5));
    {
        auto opened = ZOLK_ASSERT_OK(open_journal_store(dir.path(), stand_in_check));
        EXPECT_EQ((*opened.journal)["next_event"], 3);
        EXPECT_EQ(stored_meta(dir.path(), "old_file"), journal_file_fingerprint(dir / "journal.json"));
    }

    fs::remove(dir / "journal.sqlite3");
    auto opened = ZOLK_ASSERT_OK(open_journal_store(dir.path(), stand_in_check));
    EXPECT_EQ((*opened.journal)["next_event"], 10'000'003);
}

TEST(JournalOpen, ACopyThatCannotBeWrittenIsOnlyReportedAndLeavesJournalJsonAsItWas)
{
    testing::TempDir dir;
    auto opened = ZOLK_ASSERT_OK(open_journal_store(dir.path(), stand_in_check));
    write_text(dir / "journal.json", "kept");
    fs::create_directory(dir / "journal.tmp");
    EXPECT_FALSE(write_journal_json(*opened.store, dir.path(), loaded_form(kFileJournal)));
    EXPECT_EQ(read_text(dir / "journal.json"), "kept");
}

TEST(JournalOpen, AnUnreadableJournalJsonFallsBackToThePreviousFileAndIsNotRetried)
{
    testing::TempDir dir;
    write_text(dir / "journal.json", "{not json");
    write_text(dir / "journal.previous.json", kFileJournal.dump());
    {
        auto opened = ZOLK_ASSERT_OK(open_journal_store(dir.path(), stand_in_check));
        Json expected = loaded_form(kFileJournal);
        expected["recovery_required"] = true;
        EXPECT_JSON_EQ(*opened.journal, expected);
        EXPECT_EQ(read_text(dir / "journal.json"), "{not json");
        auto const copies = files_starting_with(dir.path(), "journal.corrupt-");
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_TRUE(is_corrupt_name(*copies.begin(), ".json"));
        EXPECT_EQ(read_text(dir / *copies.begin()), "{not json");

        expected["recovery_required"] = false;
        ZOLK_ASSERT_OK(write_journal(*opened.store, expected));
    }
    auto opened = ZOLK_ASSERT_OK(open_journal_store(dir.path(), stand_in_check));
    EXPECT_EQ((*opened.journal)["recovery_required"], false);
    EXPECT_EQ(files_starting_with(dir.path(), "journal.corrupt-").size(), 1u);
}

TEST(JournalOpen, AFirstImportWithNeitherFileUsableFailsTheOpen)
{
    testing::TempDir dir;
    write_text(dir / "journal.json", "{not json");
    EXPECT_TRUE(testing::is_error_code(open_journal_store(dir.path(), stand_in_check), "storage_error"));
}

// A journal.json that is acceptable alone but not once merged with the database (here: two operations
// carrying one turn) is rolled back instead of committed, and then treated like an unreadable file.
TEST(JournalOpen, AnImportWhoseMergedJournalWouldNotLoadIsRolledBack)
{
    Json const in_database = loaded_form(kFileJournal);
    Json const clashing = Json::parse(R"({
        "events": [{"id": 5}],
        "next_event": 6,
        "operations": [{"key": "b", "thread_id": "t1", "turn_id": "u1"}],
        "threads": {"t1": "C:\\w", "t2": "C:\\clash"}
    })");
    for (bool const with_previous : {false, true}) {
        testing::TempDir dir;
        {
            auto opened = ZOLK_ASSERT_OK(open_journal_store(dir.path(), stand_in_check));
            ZOLK_ASSERT_OK(write_journal(*opened.store, in_database));
            ASSERT_TRUE(write_journal_json(*opened.store, dir.path(), in_database));
        }
        write_text(dir / "journal.json", clashing.dump());
        if (with_previous)
            write_text(dir / "journal.previous.json",
                       R"({"operations": [{"key": "c", "thread_id": "t1", "turn_id": "u2"}], "threads": {}})");

        auto opened = ZOLK_ASSERT_OK(open_journal_store(dir.path(), stand_in_check));
        ASSERT_TRUE(opened.journal.has_value());
        ASSERT_TRUE(stand_in_check(*opened.journal));
        Json expected = in_database;
        if (with_previous) {
            expected["operations"].push_back(Json::parse(R"({"key": "c", "thread_id": "t1", "turn_id": "u2"})"));
            expected["events"] = Json::array();
            expected["recovery_required"] = true;
            EXPECT_EQ(files_starting_with(dir.path(), "journal.corrupt-").size(), 1u);
        }
        EXPECT_JSON_EQ(*opened.journal, expected);
        EXPECT_EQ(stored_meta(dir.path(), "old_file"), journal_file_fingerprint(dir / "journal.json"));
        opened.store.reset();

        // The next open neither retries the import nor finds a database it must set aside.
        auto again = ZOLK_ASSERT_OK(open_journal_store(dir.path(), stand_in_check));
        EXPECT_JSON_EQ(*again.journal, expected);
        EXPECT_TRUE(files_starting_with(dir.path(), "journal.corrupt-").size() == (with_previous ? 1u : 0u));
    }
}

}  // namespace
}  // namespace zolk::journal_store
