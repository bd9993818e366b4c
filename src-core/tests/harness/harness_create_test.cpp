#include <fstream>

#include <gtest/gtest.h>

#include "engine_state/engine_state_errors.hpp"
#include "harness/journal/journal_persistence.hpp"
#include "sqlite/database.hpp"
#include "harness_fixture.hpp"

namespace zolk::harness {
namespace {

struct HarnessCreate : testing::HarnessFixture {
    // The older journal file, which the journal store imports on first open.
    void seed_journal(Json const& journal)
    {
        std::filesystem::create_directories(core_dir());
        std::ofstream(core_dir() / "journal.json") << journal.dump();
    }
};

TEST_F(HarnessCreate, EmptyStoreStartsAtEventOneWithTheChosenEnginesCapabilities)
{
    std::filesystem::create_directories(core_dir());
    std::ofstream(core_dir() / "engine.json") << R"({"engine":"gemini"})";
    create();
    EXPECT_EQ(harness->events().next_id(), 1u);
    EXPECT_EQ(harness->connection().program().engine, "codex");
    EXPECT_EQ(harness->connection().capabilities()["backgroundTasks"], false);
    EXPECT_TRUE(harness->operations().lock()->operations.empty());
    for (auto folder : {"codex", "sqlite", "home", "appdata", "localappdata", "temp"})
        EXPECT_TRUE(std::filesystem::is_directory(core_dir() / folder)) << folder;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "workspaces" / "_runtime"));
}

TEST_F(HarnessCreate, JournalIsRestoredWithCutOperationsUncertain)
{
    seed_journal(Json::parse(R"({
        "operations": [
            {"key":"a","thread_id":"t","fingerprint":"f","state":"inProgress","turn_id":"u1"},
            {"key":"b","thread_id":"t","fingerprint":"f","state":"completed","turn_id":"u2"},
            {"key":"c","thread_id":"t","fingerprint":"f","state":"sending","terminal_conflict":true}
        ],
        "threads": {"t": "/home/ana/w", "s": "/home/ana/w"},
        "events": [
            {"id":3,"method":"m","thread_id":"t","visibility":"public"},
            {"id":5,"method":"m","thread_id":"t","visibility":"public"},
            {"id":9,"method":"m","thread_id":"t","visibility":"public"}
        ],
        "subagents": {"s": {"id":"s","parent":"t","root":"t","name":"n","status":"stopping","role":null,
                            "turn_id":null,"turn_status":null,"updated_at":0,"stop_requested":false}}
    })"));
    create();
    EXPECT_EQ(harness->events().next_id(), 10u);
    {
        auto state = harness->operations().lock();
        EXPECT_EQ(state->operations.at("a").state, engine_state::TurnState::uncertain);
        EXPECT_EQ(state->operations.at("b").state, engine_state::TurnState::completed);
    }
    EXPECT_TRUE(harness->threads().contains("t"));
    EXPECT_EQ(harness->operations().lock().cut_operations(), (std::set<std::string, std::less<>>{"a"}));
    EXPECT_EQ(harness->threads().subagent("s")->status, "unknown");
    EXPECT_EQ(harness->events().snapshot().size(), 3u);
}

TEST_F(HarnessCreate, RecoveryRequiredRefusesNewSendsButBuildsTheHarness)
{
    seed_journal(Json::parse(R"({"operations":[],"threads":{"t":"/w"},"recovery_required":true,"next_event":12})"));
    create();
    EXPECT_EQ(harness->events().next_id(), 12u);
    ASSERT_TRUE(harness->threads().contains("t"));
    auto refused = engine_state::check_send_allowed(*harness->operations().lock(), "k", "t", "f",
                                                    engine_state::ProfileThread::yes);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), engine_state::journal_recovery_required());
}

TEST_F(HarnessCreate, SignInFileLinkedOutsideTheDataRootIsRefused)
{
    zolk::testing::TempDir outside;
    std::ofstream(outside / "auth.json") << "{}";
    std::filesystem::create_directories(core_dir() / "codex");
    std::filesystem::create_symlink(outside / "auth.json", core_dir() / "codex" / "auth.json");
    auto created = Harness::create(HarnessOptions{.data_root = dir.path(),
                                                  .codex_runtime = {"/bin/true", std::string(64, '0')},
                                                  .executor = runtime->executor()});
    EXPECT_TRUE(zolk::testing::is_error_code(created, "workspace_denied"));
}

TEST_F(HarnessCreate, PersistWritesTheTablesAndAFailedPersistStaysPending)
{
    create();
    harness->threads().register_thread("t", "/w");
    ZOLK_ASSERT_OK(persist_harness_journal(*harness));

    // Another connection takes the rows table away: the write fails and the change stays pending.
    {
        auto db = must(sqlite::Database::open(core_dir() / "journal.sqlite3", sqlite::OpenMode::ReadWrite), "db");
        ZOLK_ASSERT_OK(db.exec("ALTER TABLE rows RENAME TO rows_away"));
    }
    harness->threads().register_thread("u", "/v");
    EXPECT_TRUE(zolk::testing::is_error(persist_harness_journal(*harness), "storage_error", 409, kGenericErrorMessage));
    EXPECT_TRUE(harness->journal().dirty());
    {
        auto db = must(sqlite::Database::open(core_dir() / "journal.sqlite3", sqlite::OpenMode::ReadWrite), "db");
        ZOLK_ASSERT_OK(db.exec("ALTER TABLE rows_away RENAME TO rows"));
    }
    // No later change comes: the persistence thread still writes it.
    for (int i = 0; i < 500 && harness->journal().dirty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(harness->journal().dirty());
    harness.reset();
    create();
    EXPECT_EQ(harness->threads().thread_folders().size(), 2u);
}

TEST_F(HarnessCreate, PrimeRaisesTheEventCounterAboveWhatTheStoreApplied)
{
    create();
    prime_harness_journal(*harness, 41);
    EXPECT_EQ(harness->events().next_id(), 42u);
    prime_harness_journal(*harness, 7);
    EXPECT_EQ(harness->events().next_id(), 42u);
    EXPECT_TRUE(std::filesystem::exists(core_dir() / "journal.json"));
}

}  // namespace
}  // namespace zolk::harness
