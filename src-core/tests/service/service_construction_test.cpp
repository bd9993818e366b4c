#include "service/service.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "async/async_mutex.hpp"
#include "engine_state/operation.hpp"
#include "foundation/boot_trace.hpp"
#include "harness/harness.hpp"
#include "import/import_runtime.hpp"
#include "programs/program_registry.hpp"
#include "routines/routines_runtime.hpp"
#include "service/sync/engine_sync_state.hpp"
#include "service/integrations_service.hpp"
#include "service/memory_runtime.hpp"
#include "service/open_service.hpp"
#include "service_fixture.hpp"
#include "subagent_callbacks/subagent_callback_store.hpp"
#include "subagent_callbacks_service/callback_service.hpp"
#include "update/shutdown_tracker.hpp"
#include "update/update_gate.hpp"
#include "foundation/state_file.hpp"

namespace zolk::service {
namespace {

namespace fs = std::filesystem;
using engine_state::TurnState;

class ServiceConstruction : public testing::ServiceFixture {};

TEST_F(ServiceConstruction, OpensEveryStoreAndLeavesTheLateSlotsAndLoopsForLater)
{
    reset_boot_trace_for_testing();
    auto service = ZOLK_ASSERT_OK(open());

    auto const core = core_dir();
    for (auto const& path : {app_db(), core / "image-results" / "index.sqlite3", core / "attachments" / "index.sqlite3",
                             core / "attachments" / "objects", core / "artifact-deliveries.sqlite3",
                             core / "browser-state.sqlite3", core / "codex" / "skills", core / "disabled-skills",
                             core / "ui-profile", core / "browser-profiles" / "local-user",
                             dir.path() / ".zolk-runtime" / "imports" / "archive.sqlite3",
                             dir.path() / ".zolk-runtime" / "integrations" / "accounts.sqlite3",
                             dir.path() / ".zolk-runtime" / "integrations" / "composio.sqlite3"})
        EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(service->root(), fs::canonical(dir.path()));
    EXPECT_NE(service->integrations().composio, nullptr);

    EXPECT_NE(service->memory_runtime(), nullptr);
    EXPECT_NE(service->routines_runtime(), nullptr);
    EXPECT_EQ(service->browser_tools(), nullptr);
    EXPECT_EQ(service->updater_host(), nullptr);
    EXPECT_EQ(service->installed_version(), "0.2.0-dev");
    EXPECT_EQ(service->engine_sync().requested(), 0U);
    EXPECT_EQ(service->engine_sync().completed(), 0U);
    EXPECT_FALSE(service->engine_sync().subagent_loop_started());
    EXPECT_EQ(service->update_gate().operation_lock, service->operation_lock()) << "the gate shares the lock";

    auto const phases = boot_trace_phases();
    ASSERT_EQ(phases.size(), 1U);
    EXPECT_EQ(phases[0].name, "store_open");

    auto const marker = parse_json(ZOLK_ASSERT_OK(read_file_if_present(core / "session.json")).value());
    EXPECT_EQ(marker->value("open", false), true) << "this run's session is marked open";
}

TEST_F(ServiceConstruction, NothingItCreatedKeepsTheServiceAlive)
{
    auto service = ZOLK_ASSERT_OK(open());
    auto const memory = service->memory_runtime();
    auto const callbacks = std::weak_ptr(service->callback_service());
    EXPECT_EQ(memory->service.lock(), service);
    EXPECT_FALSE(callbacks.expired());

    std::weak_ptr<Service> const weak = service;
    service.reset();
    EXPECT_TRUE(weak.expired()) << "dropping the last outside reference destroys the service";
    EXPECT_TRUE(memory->service.expired());
    EXPECT_TRUE(callbacks.expired());
}

TEST_F(ServiceConstruction, ServesTheCallbackLoopFromItsOwnStoresAndLocks)
{
    seed(kInsertChat, "c1", "Uno", "t1", "ready", 1.0);
    auto service = ZOLK_ASSERT_OK(open());
    auto const callbacks = service->callback_service();
    EXPECT_EQ(&callbacks->app_store(), &service->store());
    EXPECT_EQ(&callbacks->callback_store(), &service->subagent_callbacks());
    EXPECT_EQ(callbacks->harness(), harness);
    EXPECT_EQ(&callbacks->update_gate(), &service->update_gate());

    auto signal = run(callbacks->wait_service_signal());
    ASSERT_TRUE(signal.has_value());
    EXPECT_FALSE(service->operation_lock()->try_lock().has_value()) << "the signal is the operation lock";
    signal.reset();

    auto const instructions = ZOLK_ASSERT_OK(callbacks->build_chat_instructions(Json{{"id", "c1"}}));
    EXPECT_FALSE(instructions.empty());
}

TEST_F(ServiceConstruction, NumbersNewEventsAboveTheHighestAppliedOne)
{
    seed(kInsertChat, "c1", "Uno", "t1", "ready", 1.0);
    seed("INSERT INTO desktop_applied_engine_events(id,chat_id) VALUES(41,'c1')");
    auto service = ZOLK_ASSERT_OK(open());
    EXPECT_GE(harness->events().next_id(), 42U);
}

TEST_F(ServiceConstruction, StartsTheCallbackCursorAfterTheNewestRetainedEvent)
{
    struct Case {
        std::vector<Json> events;
        std::int64_t cursor;
    } const cases[] = {
        {{}, 0},
        {{Json{{"id", 7}}, Json{{"id", "not a number"}}, Json{{"id", 12}}, Json{{"method", "x"}}}, 12},
    };
    for (auto const& c : cases) {
        zolk::testing::TempDir root;
        auto created = ZOLK_ASSERT_OK(harness::Harness::create(harness::HarnessOptions{
            .data_root = root.path(),
            .codex_runtime = {zolk::testing::fake_engine_path(), std::string(64, 'a')},
            .executor = runtime->executor()}));
        created->events().restore(c.events, created->events().next_id());
        auto service = ZOLK_ASSERT_OK(open_service(ServiceOptions{
            .root = root.path(), .app_db_path = root.path() / ".zolk-runtime" / "core" / "app.sqlite3",
            .harness = created}));
        EXPECT_EQ(ZOLK_ASSERT_OK(subagent_callbacks::read_callback_cursor(service->subagent_callbacks())), c.cursor);
    }
}

TEST_F(ServiceConstruction, ClosesOperationsCutByThePreviousRunThatTheStoreNoLongerRuns)
{
    create();
    struct Case {
        std::string key;
        std::optional<std::string_view> status;  // none: no action row
        bool closed;
    } const cases[] = {
        {"sent", "sent", false},           {"approval", "approval_required", false},
        {"completed", "completed", true},  {"failed", "failed", true},
        {"no-row", std::nullopt, true},
    };
    for (auto const& c : cases) {
        harness->operations().lock().cut_operations().insert(c.key);
        harness->threads().register_thread("thread-" + c.key, harness->root().string());
        harness->operations().lock()->operations.insert_or_assign(
            c.key, engine_state::Operation{.key = c.key,
                                           .thread_id = "thread-" + c.key,
                                           .fingerprint = "f",
                                           .turn_id = "turn-" + c.key,
                                           .state = TurnState::uncertain});
        if (c.status)
            seed("INSERT INTO desktop_actions(id,chat_id,kind,payload_hash,status,created_at,updated_at) "
                 "VALUES(?1,'c1','send','h',?2,1,1)",
                 c.key, *c.status);
    }
    auto service = ZOLK_ASSERT_OK(open());
    for (auto const& c : cases) {
        EXPECT_EQ(harness->operations().lock()->operations.at(c.key).state,
                  c.closed ? TurnState::interrupted : TurnState::uncertain)
            << c.key;
    }
    EXPECT_NE(debug_log_text().find(R"("closed":3,"event":"engine.cut_operations")"), std::string::npos)
        << debug_log_text();
}

TEST_F(ServiceConstruction, LogsNothingWhenNoOperationOrThreadChanged)
{
    seed(kInsertChat, "c1", "Uno", "t1", "ready", 1.0);
    auto service = ZOLK_ASSERT_OK(open());
    EXPECT_EQ(debug_log_text().find("engine.cut_operations"), std::string::npos);
    EXPECT_EQ(debug_log_text().find("engine.threads"), std::string::npos);
}

TEST_F(ServiceConstruction, BindsChatsToTheThreadsOfTheEngineInUseAndLogsHowMany)
{
    seed(kInsertChat, "c1", "Uno", "t-claude", "ready", 1.0);
    seed("INSERT INTO zolk_engine_threads(chat_id,engine,thread_id) VALUES('c1','codex','t-codex')");
    auto service = ZOLK_ASSERT_OK(open());
    auto lock = ZOLK_ASSERT_OK(service->store().lock());
    EXPECT_EQ(ZOLK_ASSERT_OK(lock->query_text("SELECT thread_id FROM desktop_chats WHERE id='c1'")), "t-codex");
    EXPECT_NE(debug_log_text().find(R"("chats_switched":1,"engine":"codex","event":"engine.threads")"),
              std::string::npos)
        << debug_log_text();
}

TEST_F(ServiceConstruction, StopsAtTheFirstFailureWithThatStepsError)
{
    struct Case {
        std::string name;
        std::function<void(fs::path const& root, fs::path const& core)> plant;
        std::string code;
        std::uint16_t status;
        bool app_store_opened;
    } const cases[] = {
        {"the -wal companion links outside the root",
         [](fs::path const&, fs::path const& core) {
             fs::create_directories(core);
             fs::create_symlink("/tmp", core / "app.sqlite3-wal");
         },
         "workspace_denied", 409, false},
        {"the Composio store cannot be opened",
         [](fs::path const& root, fs::path const&) {
             fs::create_directories(root / ".zolk-runtime" / "integrations" / "composio.sqlite3");
         },
         "integration_unavailable", 503, true},
        {"the session marker cannot be written",
         [](fs::path const&, fs::path const& core) { fs::create_directories(core / "session.json" / "x"); },
         "io_error", 500, true},
    };
    for (auto const& c : cases) {
        zolk::testing::TempDir root;
        auto const core = root.path() / ".zolk-runtime" / "core";
        c.plant(root.path(), core);
        auto created = ZOLK_ASSERT_OK(harness::Harness::create(harness::HarnessOptions{
            .data_root = root.path(),
            .codex_runtime = {zolk::testing::fake_engine_path(), std::string(64, 'a')},
            .executor = runtime->executor()}));
        auto const opened =
            open_service(ServiceOptions{.root = root.path(), .app_db_path = core / "app.sqlite3", .harness = created});
        ASSERT_FALSE(opened.has_value()) << c.name;
        EXPECT_EQ(opened.error().code, c.code) << c.name;
        EXPECT_EQ(opened.error().status, c.status) << c.name;
        EXPECT_EQ(fs::exists(core / "app.sqlite3"), c.app_store_opened) << c.name;
    }
}

}  // namespace
}  // namespace zolk::service
