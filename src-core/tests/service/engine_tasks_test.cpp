#include "service/engine/engine_tasks.hpp"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "async/async_mutex.hpp"
#include "browser_tools_mcp/browser_tool_scopes.hpp"
#include "foundation/boot_trace.hpp"
#include "harness/journal/event_log.hpp"
#include "service/startup_hooks.hpp"
#include "service_fixture.hpp"

namespace zolk::service {
namespace {

using namespace std::chrono_literals;
using engine_state::ConnectionId;
using engine_state::TurnState;

// A harness whose connection is ready and signed in, with one recorded turn of thread "t1", without an engine:
// the browser event checks read only the engine state.
struct BrowserEvents : harness::testing::HarnessFixture {
    void SetUp() override
    {
        create();
        auto state = harness->operations().lock();
        live = state->connection;
        state->connection_ready = state->signed_in = state->policy_verified = true;
        harness->threads().register_thread("t1", harness->root().string());
    }

    void add_turn(TurnState turn_state)
    {
        harness->operations().lock()->operations.insert_or_assign(
            "op1", engine_state::Operation{.key = "op1", .thread_id = "t1", .fingerprint = "f", .turn_id = "turn1",
                                           .state = turn_state});
    }

    BrowserHostEvent event(std::string method, Json data = Json::object())
    {
        return BrowserHostEvent{.method = std::move(method),
                                .chat_id = "c1",
                                .thread_id = "t1",
                                .turn_id = "turn1",
                                .generation = live,
                                .data = std::move(data)};
    }

    void record(BrowserHostEvent e) { run(record_browser_host_event(harness, lock, std::move(e))); }

    std::vector<Json> browser_events()
    {
        std::vector<Json> found;
        for (auto const& e : harness::harness_events_snapshot(*harness))
            if (json_text_member(e, "source") == "Zolk browser host")
                found.push_back(e);
        return found;
    }

    ConnectionId live;
    std::shared_ptr<async::AsyncMutex> lock = std::make_shared<async::AsyncMutex>();
};

TEST_F(BrowserEvents, AreRecordedOnlyForTheRecordedTurnOfTheLiveConnection)
{
    struct Case {
        char const* name;
        char const* method;
        TurnState turn_state;
        bool earlier_connection;
        char const* turn_id;
        bool recorded;
    };
    std::vector<Case> const cases = {
        {"action of a running turn", "browser/action", TurnState::in_progress, false, "turn1", true},
        {"presentation of a running turn", "browser/presentation", TurnState::in_progress, false, "turn1", true},
        {"permissions of a finished turn", "browser/permissions", TurnState::completed, false, "turn1", true},
        {"action of a finished turn", "browser/action", TurnState::completed, false, "turn1", false},
        {"presentation of a finished turn", "browser/presentation", TurnState::completed, false, "turn1", false},
        {"event of an earlier connection", "browser/permissions", TurnState::in_progress, true, "turn1", false},
        {"event of an unknown turn", "browser/permissions", TurnState::in_progress, false, "turn2", false},
        {"another method", "browser/other", TurnState::in_progress, false, "turn1", false},
    };
    for (auto const& c : cases) {
        harness->events().restore({}, harness->events().next_id());
        add_turn(c.turn_state);
        auto e = event(c.method);
        e.turn_id = c.turn_id;
        if (c.earlier_connection)
            e.generation = ConnectionId::fresh();
        record(std::move(e));
        EXPECT_EQ(browser_events().size(), c.recorded ? 1U : 0U) << c.name;
    }
}

TEST_F(BrowserEvents, TheRecordedEventKeepsOnlyPlainValuesOfTheKnownDataKeys)
{
    add_turn(TurnState::in_progress);
    auto const first_id = harness->events().next_id();
    record(event("browser/action", Json{{"action", "click"},
                                        {"input", {{"x", 1}}},
                                        {"status", nullptr},
                                        {"page_text", "secret"}}));
    auto const events = browser_events();
    ASSERT_EQ(events.size(), 1U);
    Json expected = {{"id", first_id},
                     {"method", "browser/action"},
                     {"chat_id", "c1"},
                     {"thread_id", "t1"},
                     {"turn_id", "turn1"},
                     {"generation", live.text()},
                     {"visibility", "public"},
                     {"source", "Zolk browser host"},
                     {"received_at_ms", events[0]["received_at_ms"]},
                     {"data", {{"action", "click"}}}};
    EXPECT_TRUE(json_strict_equal(events[0], expected)) << events[0].dump();
    EXPECT_EQ(harness->events().next_id(), first_id + 1);
}

TEST_F(BrowserEvents, AFullLogDropsItsOldestEvent)
{
    add_turn(TurnState::in_progress);
    std::vector<Json> full;
    for (std::size_t i = 0; i < harness::kEventLogCapacity; ++i)
        full.push_back(Json{{"id", i}});
    harness->events().restore(std::move(full), std::nullopt);
    record(event("browser/permissions"));
    auto const log = harness::harness_events_snapshot(*harness);
    ASSERT_EQ(log.size(), harness::kEventLogCapacity);
    EXPECT_EQ(log.front()["id"], 1);
    EXPECT_EQ(json_text_member(log.back(), "source"), "Zolk browser host");
}

TEST_F(BrowserEvents, TheBrowserToolsHookRecordsWhileTheHarnessLivesAndDropsAfterwards)
{
    add_turn(TurnState::in_progress);
    std::vector<std::string> asked;
    // The browser tools name the thread only: the hook names the event's chat by the thread's binding.
    auto hook = browser_host_event_hook(harness, lock, [&asked](std::string_view thread) {
        asked.emplace_back(thread);
        return std::optional<std::string>("c7");
    });
    hook(browser_tools_mcp::TurnBrowserKey{live, "t1", "turn1"}, "browser/action", Json{{"status", "ok"}});
    for (int i = 0; i < 2000 && browser_events().empty(); ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(browser_events().size(), 1U);
    EXPECT_EQ(browser_events()[0]["data"], (Json{{"status", "ok"}}));
    EXPECT_EQ(browser_events()[0]["chat_id"], "c7");
    EXPECT_EQ(browser_events()[0]["thread_id"], "t1");
    EXPECT_EQ(asked, (std::vector<std::string>{"t1"}));

    // The recording task holds the harness until its frame is gone, a moment after the event shows in the log.
    std::weak_ptr<harness::Harness> weak = harness;
    harness.reset();
    for (int i = 0; i < 2000 && !weak.expired(); ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(weak.expired());
    hook(browser_tools_mcp::TurnBrowserKey{live, "t1", "turn1"}, "browser/action", Json::object());
}

TEST(EngineWarmupProbe, MarksTheEngineAnsweredEvenWhenTheEngineCannotStart)
{
    zolk::testing::TempDir dir;
    auto runtime = must(async::Runtime::start({.io_threads = 1, .blocking_threads = 1}), "runtime");
    auto harness = ZOLK_ASSERT_OK(harness::Harness::create(harness::HarnessOptions{
        .data_root = dir.path(),
        .codex_runtime = {zolk::testing::fake_engine_path(), std::string(64, '0')},  // a digest that never matches
        .executor = runtime->executor(),
        .settings = harness::testing::fast_settings()}));
    reset_boot_trace_for_testing();

    auto outcome = boost::asio::co_spawn(runtime->executor(), engine_warmup_probe(harness), boost::asio::use_future)
                       .get();

    EXPECT_FALSE(outcome.has_value());
    std::vector<std::string> phases;
    for (auto const& phase : boot_trace_phases())
        phases.push_back(phase.name);
    EXPECT_EQ(phases, std::vector<std::string>{"engine_answered"});
}

struct OperationLockWait : testing::ServiceFixture {};

TEST_F(OperationLockWait, TakesAFreeLockAtOnceAndGivesUpAfterTheWaitWhileItIsHeld)
{
    auto service = ZOLK_ASSERT_OK(open());

    auto const free_start = std::chrono::steady_clock::now();
    auto taken = run(wait_operation_lock(*service));
    EXPECT_TRUE(taken.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - free_start, kServiceSignalWait);  // did not wait it out

    auto const held_start = std::chrono::steady_clock::now();
    auto refused = run(wait_operation_lock(*service));
    EXPECT_FALSE(refused.has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - held_start, kServiceSignalWait);
    EXPECT_EQ(service->operation_lock()->waiter_count(), 0U);
}

TEST_F(OperationLockWait, TheViewerStopHookDoesNothingOnceTheServiceIsGone)
{
    auto service = ZOLK_ASSERT_OK(open());
    auto hook = viewer_stop_hook(service);
    hook("c1");  // returns at once while the service lives
    std::weak_ptr<Service> weak = service;
    service.reset();
    for (int i = 0; i < 2000 && !weak.expired(); ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(weak.expired());
    hook("c1");
}

}  // namespace
}  // namespace zolk::service
