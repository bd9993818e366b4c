#include "harness/turns/turn_state.hpp"

#include <filesystem>
#include <functional>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "background_commands/background_commands.hpp"
#include "browser_tools_mcp/browser_tool_scopes.hpp"
#include "harness/threads/attached_tools.hpp"
#include "harness/harness.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::harness {
namespace {

using engine_state::ConnectionId;
using engine_state::Operation;
using engine_state::TurnState;

class TurnStateTest : public ::testing::Test {
public:
    void SetUp() override
    {
        background_commands::reset_background_commands_for_testing();
        open_harness();
    }
    void TearDown() override { background_commands::reset_background_commands_for_testing(); }

    // A harness over `root` (the temporary folder when empty).
    void open_harness(std::filesystem::path root = {})
    {
        if (root.empty())
            root = dir.path();
        std::filesystem::create_directories(root);
        harness = ZOLK_ASSERT_OK(Harness::create(HarnessOptions{
            .data_root = root,
            .codex_runtime = {dir / "codex-runtime" / "codex", std::string(64, 'a')},
            .executor = io.get_executor(),
        }));
    }

    // A native subagent of thread-1 in `status`.
    void add_subagent(std::string const& id, std::string const& status)
    {
        harness->threads().register_thread("thread-1", harness->root().string());
        harness->threads().put_subagent(
            subagents::Subagent{.id = id, .parent = "thread-1", .root = "thread-1", .name = "n", .status = status},
            harness->root().string());
    }

    void add_operation(std::string const& key, TurnState state, std::optional<std::string> turn_id,
                       std::string const& thread_id = "thread-1", bool terminal_conflict = false)
    {
        harness->threads().register_thread(thread_id, harness->root().string());
        harness->operations().lock()->operations.insert_or_assign(key, Operation{.key = key,
                                                                          .thread_id = thread_id,
                                                                          .fingerprint = "f",
                                                                          .turn_id = std::move(turn_id),
                                                                          .terminal_conflict = terminal_conflict,
                                                                          .state = state});
    }

    // The connection is live and ready, so turns can be live on it.
    void make_ready()
    {
        auto state = harness->operations().lock();
        state->signed_in = state->connection_ready = state->execution_verified = state->policy_verified = true;
    }

    Operation operation(std::string const& key) { return harness->operations().lock()->operations.at(key); }
    std::uint64_t journal_writes() { return harness->journal().revision(); }

    zolk::testing::TempDir dir;
    boost::asio::io_context io;
    std::shared_ptr<Harness> harness;
};

TEST_F(TurnStateTest, BusyReasonAnswersTheFirstThatHolds)
{
    struct Case {
        char const* name;
        std::function<void(TurnStateTest&)> arrange;
        std::optional<std::string_view> reason;
    } const cases[] = {
        {"idle", [](TurnStateTest&) {}, std::nullopt},
        {"uncertain before active",
         [](TurnStateTest& t) {
             t.add_operation("a", TurnState::in_progress, "turn-a");
             t.add_operation("b", TurnState::uncertain, "turn-b");
         },
         "uncertain_turn"},
        {"subagent before active turn",
         [](TurnStateTest& t) {
             t.add_operation("a", TurnState::in_progress, "turn-a");
             t.add_subagent("sub-1", "working");
         },
         "native_subagent_active"},
        {"recovery before pending login",
         [](TurnStateTest& t) {
             auto state = t.harness->operations().lock();
             state->recovery_required = true;
             state->pending_login = engine_state::PendingLogin{.login_id = "l", .connection = state->connection};
         },
         "recovery_required"},
        {"unconfirmed start on this connection",
         [](TurnStateTest& t) {
             auto const live = t.harness->operations().connection();
             t.harness->accounts().login_records()->start_marker = {.unconfirmed = true, .generation = live};
         },
         "login_pending"},
        {"unconfirmed start on an earlier connection",
         [](TurnStateTest& t) {
             t.harness->accounts().login_records()->start_marker = {.unconfirmed = true,
                                                                   .generation = ConnectionId::fresh()};
         },
         std::nullopt},
        {"sending without a turn",
         [](TurnStateTest& t) { t.add_operation("a", TurnState::sending, std::nullopt); },
         "active_turn"},
        {"reported background command before approval",
         [](TurnStateTest& t) {
             t.harness->turn_records().set_background_tasks("thread-1", Json::array({Json{{"id", "bg"}}}));
             t.harness->operations().lock()->pending_approvals.emplace("7", engine_state::PendingApproval{});
         },
         "background_command"},
        {"pending approval",
         [](TurnStateTest& t) {
             t.harness->operations().lock()->pending_approvals.emplace("7", engine_state::PendingApproval{});
         },
         "pending_approval"},
        {"settled turns and a finished subagent",
         [](TurnStateTest& t) {
             t.add_operation("a", TurnState::completed, "turn-a");
             t.add_subagent("sub-1", "completed");
         },
         std::nullopt},
    };
    int round = 0;
    for (auto const& c : cases) {
        harness.reset();
        open_harness(dir / std::to_string(++round));
        c.arrange(*this);
        auto const reason = engine_busy_reason(*harness);
        std::optional<std::string_view> const text =
            reason ? std::optional(engine_busy_reason_text(*reason)) : std::nullopt;
        EXPECT_EQ(text, c.reason) << c.name;
    }
}

TEST_F(TurnStateTest, BusyWhileTheLoginLockIsHeldAndFreeAfter)
{
    {
        auto held = harness->accounts().login_lock().try_lock();
        ASSERT_TRUE(held);
        EXPECT_EQ(engine_busy_reason(*harness), EngineBusyReason::login_pending);
    }
    EXPECT_EQ(engine_busy_reason(*harness), std::nullopt);
    EXPECT_TRUE(harness->accounts().login_lock().try_lock()) << "the check released the lock it took";
}

TEST_F(TurnStateTest, InterruptingTwiceMarksOnceAndWritesTheJournalBothTimes)
{
    add_operation("op", TurnState::in_progress, "turn-1");
    auto const generation = harness->operations().connection();
    auto const before = journal_writes();

    auto const first = ZOLK_ASSERT_OK(mark_turn_interrupting(*harness, "thread-1", "turn-1"));
    EXPECT_TRUE(first.newly_marked);
    EXPECT_FALSE(first.already_settled);
    EXPECT_EQ(first.generation, generation);
    EXPECT_EQ(operation("op").state, TurnState::interrupting);
    EXPECT_TRUE(operation("op").stop_requested);

    auto const second = ZOLK_ASSERT_OK(mark_turn_interrupting(*harness, "thread-1", "turn-1"));
    EXPECT_FALSE(second.newly_marked);
    EXPECT_FALSE(second.already_settled);
    EXPECT_EQ(journal_writes(), before + 2);

    // The mark reached the journal.
    harness.reset();
    open_harness();
    EXPECT_TRUE(operation("op").stop_requested);
}

TEST_F(TurnStateTest, InterruptRefusals)
{
    add_operation("conflict", TurnState::completed, "turn-c", "thread-1", /*terminal_conflict=*/true);
    add_operation("sending", TurnState::sending, "turn-s");
    add_operation("uncertain", TurnState::uncertain, "turn-u");
    add_operation("done", TurnState::failed, "turn-d");

    EXPECT_TRUE(zolk::testing::is_error(mark_turn_interrupting(*harness, "thread-1", "turn-c"), "uncertain", 409,
                                  kGenericErrorMessage));
    EXPECT_EQ(operation("conflict").state, TurnState::completed);
    for (auto const* turn : {"turn-s", "turn-u", "turn-missing"})
        EXPECT_TRUE(zolk::testing::is_error(mark_turn_interrupting(*harness, "thread-1", turn), "stale_turn", 409,
                                      kGenericErrorMessage))
            << turn;
    EXPECT_TRUE(zolk::testing::is_error_code(mark_turn_interrupting(*harness, "thread-2", "turn-d"), "stale_turn"))
        << "the turn must be the thread's";
    EXPECT_TRUE(ZOLK_ASSERT_OK(mark_turn_interrupting(*harness, "thread-1", "turn-d")).already_settled);
}

TEST_F(TurnStateTest, InterruptStopsTheTurnsBrowserToolsOnItsGeneration)
{
    add_operation("op", TurnState::in_progress, "turn-1");
    auto const generation = harness->operations().connection();
    auto endpoint = std::make_shared<browser_tools_mcp::BrowserToolsEndpoint>(1);
    set_attached_browser_tools(*harness, endpoint);
    browser_tools_mcp::TurnBrowserKey const key{.generation = generation, .thread_id = "thread-1", .turn_id = "turn-1"};
    endpoint->turn_tools.turns.lock()->emplace(key, browser_tools_mcp::TurnBrowserWork{.pending_permissions = {"p"}});
    std::vector<Json> notices;
    *endpoint->turn_tools.notices.lock() = [&](browser_tools_mcp::TurnBrowserKey const& turn, std::string_view method,
                                               Json const& payload) {
        EXPECT_EQ(turn, key);
        notices.push_back(Json{{"method", method}, {"payload", payload}});
    };

    ZOLK_ASSERT_OK(mark_turn_interrupting(*harness, "thread-1", "turn-1"));
    EXPECT_TRUE(endpoint->turn_tools.turns.lock()->empty());
    ASSERT_EQ(notices.size(), 1U);
    EXPECT_TRUE(json_strict_equal(notices[0], Json{{"method", "browser/permissions"},
                                                   {"payload", Json{{"status", "stopped"}}}}));
}

TEST_F(TurnStateTest, SettlesCutOperations)
{
    struct Case {
        char const* key;
        TurnState state;
        bool terminal_conflict;
        bool listed;  // in the cut set
        bool settled;
    } const cases[] = {
        {"open", TurnState::uncertain, false, true, true},
        {"ended", TurnState::completed, false, true, false},
        {"conflict", TurnState::in_progress, true, true, false},
        {"not-cut", TurnState::sending, false, false, false},
    };
    for (auto const& c : cases) {
        add_operation(c.key, c.state, std::string("turn-") + c.key, "thread-1", c.terminal_conflict);
        if (c.listed)
            harness->operations().lock().cut_operations().insert(c.key);
    }
    harness->operations().lock().cut_operations().insert("no-operation");
    EXPECT_EQ(cut_operation_keys(*harness), (std::vector<std::string>{"conflict", "ended", "no-operation", "open"}));

    for (auto const& c : cases) {
        auto const before = journal_writes();
        EXPECT_EQ(ZOLK_ASSERT_OK(settle_cut_operation(*harness, c.key)), c.settled) << c.key;
        EXPECT_EQ(journal_writes(), before + (c.settled ? 1 : 0)) << c.key;
        EXPECT_EQ(operation(c.key).state, c.settled ? TurnState::interrupted : c.state) << c.key;
        auto const found = find_turn_operation(*harness, "thread-1", std::string("turn-") + c.key);
        ASSERT_TRUE(found) << c.key;
        EXPECT_EQ(found->settled, c.settled) << c.key;
    }
    EXPECT_FALSE(ZOLK_ASSERT_OK(settle_cut_operation(*harness, "no-operation")));
    EXPECT_FALSE(ZOLK_ASSERT_OK(settle_cut_operation(*harness, "open"))) << "only once";
    EXPECT_TRUE(cut_operation_keys(*harness).empty());
    EXPECT_EQ(harness->operations().lock().settled_cut_operations(), (std::set<std::string, std::less<>>{"open"}));
}

TEST_F(TurnStateTest, PendingApprovalsOfAnEarlierConnectionAreNotListed)
{
    make_ready();
    add_operation("op", TurnState::in_progress, "turn-1");
    add_operation("other", TurnState::in_progress, "turn-2", "thread-2");
    auto const old_generation = harness->operations().connection();
    auto approval = [](std::string thread, std::string turn, ConnectionId generation) {
        return engine_state::PendingApproval{.thread_id = std::move(thread),
                                             .turn_id = std::move(turn),
                                             .id = 5,
                                             .data = Json{{"command", "ls"}},
                                             .connection = generation};
    };
    ConnectionId new_generation;
    {
        auto state = harness->operations().lock();
        state->connection = new_generation = ConnectionId::fresh();  // a reconnection; the turn runs on
        state->pending_approvals.emplace("old", approval("thread-1", "turn-1", old_generation));
        state->pending_approvals.emplace("new", approval("thread-1", "turn-1", new_generation));
        state->pending_approvals.emplace("theirs", approval("thread-2", "turn-2", new_generation));
    }
    auto const listed = thread_pending_approvals(*harness, "thread-1");
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_TRUE(json_strict_equal(
        listed[0], Json{{"request_id", "new"}, {"threadId", "thread-1"}, {"turnId", "turn-1"}, {"data", {{"command", "ls"}}}}));
}

TEST_F(TurnStateTest, CancelWritesTheJournalEvenWithNothingToCancel)
{
    add_operation("open", TurnState::uncertain, "turn-1", "thread-1", /*terminal_conflict=*/true);
    add_operation("done", TurnState::completed, "turn-2");

    auto before = journal_writes();
    ZOLK_ASSERT_OK(cancel_open_operations(*harness, {}));
    EXPECT_EQ(journal_writes(), before + 1);

    std::vector<std::string> const keys{"missing", "done", "open"};
    ZOLK_ASSERT_OK(cancel_open_operations(*harness, keys));
    EXPECT_EQ(operation("open").state, TurnState::interrupted);
    EXPECT_FALSE(operation("open").terminal_conflict);
    EXPECT_EQ(operation("done").state, TurnState::completed);
}

TEST_F(TurnStateTest, ShutdownSettlesEverythingAndStopsBackgroundCommands)
{
    add_operation("a-open", TurnState::in_progress, "turn-1");
    add_operation("b-sending", TurnState::sending, std::nullopt, "thread-2", /*terminal_conflict=*/true);
    add_operation("c-done", TurnState::completed, "turn-3");
    harness->operations().lock()->pending_approvals.emplace("7", engine_state::PendingApproval{});
    harness->turn_records().set_background_tasks("thread-1", Json::array({Json{{"id", "engine-bg"}}}));
    harness->operations().lock().cut_operations().insert("a-open");
    for (auto const* status : {"working", "stopping", "unknown", "completed"})
        add_subagent(status, status);
    int stops = 0;
    background_commands::register_background_command(
        {.id = "zolk-bg-1", .thread_id = "thread-3", .description = "build", .stop = [&] { ++stops; }});

    auto const snapshot = restart_cut_snapshot(*harness);
    EXPECT_EQ(snapshot.threads, (std::set<std::string, std::less<>>{"thread-1", "thread-2"}));
    EXPECT_EQ(snapshot.background_commands.size(), 2U) << "the engine's thread-1 and the registry's thread-3";
    EXPECT_EQ(thread_background_commands(*harness, "thread-3").size(), 1U);

    auto const before = journal_writes();
    EXPECT_EQ(ZOLK_ASSERT_OK(settle_for_shutdown(*harness)), (std::vector<std::string>{"a-open", "b-sending"}));
    EXPECT_EQ(journal_writes(), before + 1);
    EXPECT_EQ(operation("b-sending").state, TurnState::interrupted);
    EXPECT_FALSE(operation("b-sending").terminal_conflict);
    EXPECT_EQ(operation("c-done").state, TurnState::completed);
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(thread_background_commands(*harness, "thread-3").empty());
    EXPECT_TRUE(thread_background_commands(*harness, "thread-1").empty());
    EXPECT_TRUE(cut_operation_keys(*harness).empty());
    {
        auto const subagents = harness->threads().subagents();
        for (auto const* status : {"working", "stopping", "unknown"})
            EXPECT_EQ(subagents.at(status).status, "interrupted") << status;
        EXPECT_EQ(subagents.at("completed").status, "completed");
    }
    EXPECT_EQ(engine_busy_reason(*harness), std::nullopt);
}

TEST_F(TurnStateTest, OpenOperationWithATurnIsWhatHoldsAThread)
{
    add_operation("a", TurnState::sending, std::nullopt);
    EXPECT_FALSE(thread_has_open_operation(*harness, "thread-1")) << "a send still waiting for its turn";
    EXPECT_EQ(open_operations(*harness).size(), 1U);
    add_operation("b", TurnState::interrupting, "turn-b");
    EXPECT_TRUE(thread_has_open_operation(*harness, "thread-1"));
    EXPECT_EQ(ZOLK_ASSERT_OK(check_thread_owner(*harness, "thread-1")), harness->root().string());
    EXPECT_TRUE(zolk::testing::is_error(check_thread_owner(*harness, "thread-x"), "thread_denied", 409,
                                  "Esta conversación no pertenece al perfil de Zolk."));
    EXPECT_TRUE(zolk::testing::is_error(find_operation(*harness, "zz"), "operation_missing", 409, kGenericErrorMessage));
}

}  // namespace
}  // namespace zolk::harness
