#include "harness/connection/engine_quiet_watch.hpp"

#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "async/runtime.hpp"
#include "engine_state/operation.hpp"
#include "foundation/clock.hpp"
#include "harness/connection/engine_stop.hpp"
#include "harness/harness.hpp"
#include "harness/connection/message_dispatch.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::harness {
namespace {

constexpr std::int64_t kStart = 1'700'000'000'000;
constexpr char const* kThread = "thread-main";

class EngineQuietWatch : public ::testing::Test {
protected:
    void create(HarnessSettings settings, boost::asio::any_io_executor executor)
    {
        harness = ZOLK_ASSERT_OK(Harness::create(HarnessOptions{
            .data_root = dir.path(),
            .codex_runtime = {dir / "codex-runtime" / "codex", std::string(64, 'a')},
            .executor = std::move(executor),
            .settings = settings,
            .clock = &clock,
        }));
        auto state = harness->operations().lock();
        generation = state->connection;
        harness->threads().register_thread(kThread, harness->root().string());
    }

    void SetUp() override { create(HarnessSettings{}, io.get_executor()); }

    void dispatch(Json message)
    {
        boost::asio::co_spawn(io, handle_engine_message(*harness, generation, std::move(message)),
                              boost::asio::detached);
        io.run();
        io.restart();
    }

    void start_turn(std::string const& thread = kThread)
    {
        dispatch(Json{{"method", "turn/started"},
                      {"params", {{"threadId", thread}, {"turn", {{"id", "turn-1"}, {"status", "inProgress"}}}}}});
    }

    std::vector<Json> events()
    {
        auto log = harness->events().snapshot();
        return {log.begin(), log.end()};
    }

    zolk::testing::TempDir dir;
    ManualClock clock{kStart};
    boost::asio::io_context io;
    std::shared_ptr<Harness> harness;
    engine_state::ConnectionId generation;
};

TEST_F(EngineQuietWatch, ShowsASilentTurnAndClosesTheItemBeforeTheEventThatEndsTheSilence)
{
    start_turn();
    clock.advance_ms(89'999);
    EXPECT_EQ(check_quiet_turns(*harness), 0U);
    clock.advance_ms(1);
    ASSERT_EQ(check_quiet_turns(*harness), 1U);
    EXPECT_EQ(check_quiet_turns(*harness), 0U) << "one item per silence";

    auto log = events();
    ASSERT_EQ(log.size(), 2U);
    Json const started = log[1];
    EXPECT_EQ(started["method"], "item/started");
    EXPECT_EQ(started["thread_id"], kThread);
    EXPECT_EQ(started["turn_id"], "turn-1");
    EXPECT_EQ(started["generation"], generation.text());
    EXPECT_EQ(started["data"]["type"], "engineQuiet");
    EXPECT_EQ(started["data"]["status"], "inProgress");
    EXPECT_EQ(started["data"]["started_at_ms"], kStart);

    clock.advance_ms(30'000);
    dispatch(Json{{"method", "item/started"},
                  {"params",
                   {{"threadId", kThread}, {"turnId", "turn-1"}, {"item", {{"id", "msg-1"}, {"type", "agentMessage"}}}}}});
    log = events();
    ASSERT_EQ(log.size(), 4U);
    EXPECT_EQ(log[2]["method"], "item/completed");
    EXPECT_TRUE(json_strict_equal(log[2]["data"], Json{{"item_id", started["data"]["item_id"]},
                                                       {"type", "engineQuiet"},
                                                       {"status", "completed"},
                                                       {"started_at_ms", kStart}}))
        << log[2];
    EXPECT_GT(log[3]["id"].get<std::uint64_t>(), log[2]["id"].get<std::uint64_t>());
    EXPECT_EQ(log[3]["data"]["item_id"], "msg-1");
}

TEST_F(EngineQuietWatch, LeavesNativeSubagentThreadsUnwatched)
{
    harness->threads().register_thread("thread-sub", harness->root().string());
    harness->threads().put_subagent(subagents::Subagent{.id = "thread-sub", .parent = kThread, .root = kThread,
                                                        .name = "n", .status = "working"},
                                    harness->root().string());
    start_turn("thread-sub");
    EXPECT_TRUE(harness->quiet_turns().empty());
}

TEST_F(EngineQuietWatch, ForgetsTurnsWhoseOperationSettled)
{
    using engine_state::TurnState;
    struct Case {
        TurnState state;
        bool watched;
    } const cases[] = {{TurnState::completed, false}, {TurnState::failed, false}, {TurnState::in_progress, true}};
    for (auto const& c : cases) {
        SCOPED_TRACE(engine_state::turn_state_name(c.state));
        start_turn();
        harness->operations().lock()->operations.insert_or_assign(
            "op-1", engine_state::Operation{
                        .key = "op-1", .thread_id = kThread, .fingerprint = "f", .turn_id = "turn-1", .state = c.state});
        clock.advance_ms(90'000);
        EXPECT_EQ(check_quiet_turns(*harness), c.watched ? 1U : 0U);
        EXPECT_EQ(harness->quiet_turns().watching(kThread), c.watched);
    }
}

TEST_F(EngineQuietWatch, ADetachedConnectionLeavesNoTurnWatched)
{
    start_turn();
    detach_engine_connection(*harness, generation);
    EXPECT_TRUE(harness->quiet_turns().empty());
}

TEST_F(EngineQuietWatch, RunsOnTheHarnessExecutorWithTheSettingsDurations)
{
    auto runtime = must(async::Runtime::start(async::RuntimeOptions{.io_threads = 1, .blocking_threads = 1}), "runtime");
    harness.reset();
    create(HarnessSettings{.quiet_after = std::chrono::milliseconds(1'000), .quiet_check = std::chrono::milliseconds(5)},
           runtime->executor());
    note_engine_activity(*harness, generation, "turn/started", kThread, "turn-1", Json::object());
    start_engine_quiet_watch(harness);
    clock.advance_ms(1'000);

    // Waits for the watch's round, not for a time: the deadline only ends a broken run.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (events().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto const log = events();
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0]["data"]["type"], "engineQuiet");
    harness.reset();  // the watch ends with the harness
    runtime->stop();
}

}  // namespace
}  // namespace zolk::harness
