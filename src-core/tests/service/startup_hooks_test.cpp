#include "service/startup_hooks.hpp"

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "browser_tools_mcp/browser_tool_scopes.hpp"
#include "harness/threads/attached_tools.hpp"
#include "harness/journal/event_log.hpp"
#include "routines/routines_runtime.hpp"
#include "service/engine/engine_readiness.hpp"
#include "service/sync/engine_sync_state.hpp"
#include "service_fixture.hpp"
#include "update/update_gate.hpp"

namespace zolk::service {
namespace {

using namespace std::chrono_literals;

struct StartupHooks : testing::ServiceFixture {
    void SetUp() override
    {
        scenario.write();
        service = ZOLK_ASSERT_OK(open());
    }

    void warm_up_in_runtime()
    {
        run([](std::shared_ptr<Service> s) -> boost::asio::awaitable<void> {
            warm_up_engine(s);
            co_return;
        }(service));
    }

    bool probe_slot_filled() { return service->readiness().engine_probe.lock()->has_value(); }

    std::shared_ptr<Service> service;
};

TEST_F(StartupHooks, TheInstalledVersionIsTheDevelopmentOneUntilTheDesktopSetsIt)
{
    EXPECT_EQ(installed_version(*service), "0.2.0-dev");
    set_installed_version(*service, "1.4.2");
    EXPECT_EQ(installed_version(*service), "1.4.2");
}

TEST_F(StartupHooks, ASecondUpdaterHostReleasesTheFirstAndReplacesTheVersion)
{
    // The host interface is the desktop's; the slot only holds and releases it, which an owner standing in shows.
    auto first_owner = std::make_shared<int>(1);
    auto second_owner = std::make_shared<int>(2);
    std::weak_ptr<int> first = first_owner;
    set_updater_host(*service, std::shared_ptr<update::UpdaterHost>(std::move(first_owner), nullptr), "1.0.0");
    EXPECT_FALSE(first.expired());
    EXPECT_EQ(installed_version(*service), "1.0.0");

    set_updater_host(*service, std::shared_ptr<update::UpdaterHost>(std::move(second_owner), nullptr), "1.0.1");
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(installed_version(*service), "1.0.1");
}

TEST_F(StartupHooks, WarmUpStartsOneProbeOnlyInsideTheRuntimeAndNeverDuringAnUpdate)
{
    warm_up_engine(service);  // the test's own thread is not one of the runtime's
    EXPECT_FALSE(probe_slot_filled());

    *service->update_gate().applying.lock() = true;
    warm_up_in_runtime();
    EXPECT_FALSE(probe_slot_filled());
    *service->update_gate().applying.lock() = false;

    warm_up_in_runtime();
    EXPECT_TRUE(probe_slot_filled());

    // A probe already in the slot is left there.
    auto placed = EngineProbe::spawn(runtime->executor(), []() -> boost::asio::awaitable<ProbeOutcome> {
        co_return std::unexpected(core_error("placed", "placed", 409));
    }());
    auto warm = service->readiness().engine_probe.exchange(std::move(placed));
    warm_up_in_runtime();
    auto kept = service->readiness().engine_probe.exchange(std::nullopt);
    ASSERT_TRUE(kept.has_value());
    auto received = run(kept->wait_for(5s));
    auto const* outcome = std::get_if<ProbeOutcome>(&received);
    ASSERT_NE(outcome, nullptr);
    EXPECT_TRUE(zolk::testing::is_error_code(*outcome, "placed"));

    // The warm-up's own probe asked the engine and ended.
    auto warm_received = run(warm->wait_for(10s));
    EXPECT_TRUE(std::holds_alternative<ProbeOutcome>(warm_received));
}

TEST_F(StartupHooks, AttachedBrowserToolsReachTheHarnessAndReportHostEventsOfTheThreadsChat)
{
    {
        auto lock = ZOLK_ASSERT_OK(service->store().lock());
        ZOLK_ASSERT_OK(lock->execute(kInsertChat, "c1", "Chat", "t1", "working", 1));
    }
    auto tools = std::make_shared<browser_tools_mcp::BrowserToolsEndpoint>(0);
    ServiceHookState hooks;
    attach_browser_tools_service(service, hooks, tools);

    EXPECT_EQ(harness::attached_browser_tools(*harness), tools);
    EXPECT_EQ(service->browser_tools(), tools);
    auto sink = tools->turn_tools.notices.copy();
    ASSERT_TRUE(sink);

    engine_state::ConnectionId live;
    {
        auto state = harness->operations().lock();
        live = state->connection;
        state->operations.insert_or_assign(
            "op1", engine_state::Operation{.key = "op1", .thread_id = "t1", .fingerprint = "f", .turn_id = "turn1",
                                           .state = engine_state::TurnState::completed});
    }
    sink(browser_tools_mcp::TurnBrowserKey{live, "t1", "turn1"}, "browser/permissions", Json{{"status", "stopped"}});
    std::optional<Json> recorded;
    for (int i = 0; i < 2000 && !recorded; ++i) {
        for (auto const& e : harness::harness_events_snapshot(*harness)) {
            if (json_text_member(e, "method") == "browser/permissions")
                recorded = e;
        }
        if (!recorded)
            std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(recorded);
    // The browser tools name the thread only; the event carries the chat bound to it.
    EXPECT_EQ((*recorded)["chat_id"], "c1");
    EXPECT_EQ((*recorded)["thread_id"], "t1");
}

TEST_F(StartupHooks, LoopsDoNotStartWithoutTheRoutinesRuntime)
{
    service->set_routines_runtime(nullptr);
    EXPECT_TRUE(zolk::testing::is_error(start_service_loops(service, "/usr/bin/node"), "schedule_unavailable", 409,
                         kGenericErrorMessage));
    EXPECT_FALSE(service->engine_sync().subagent_loop_started());
    EXPECT_EQ(harness->events().subscriber_count(), 0U);
}

TEST_F(StartupHooks, ASecondStartStartsNoLoopAgain)
{
    auto const runtime_before = service->routines_runtime();
    ZOLK_EXPECT_OK(start_service_loops(service, "/usr/bin/node"));
    ZOLK_EXPECT_OK(start_service_loops(service, "/usr/bin/node"));
    EXPECT_TRUE(service->engine_sync().subagent_loop_started());
    EXPECT_EQ(harness->events().subscriber_count(), 1U);  // one subagent callback loop
    EXPECT_EQ(service->routines_runtime(), runtime_before);
}

TEST_F(StartupHooks, TheLoopsHoldTheServiceOnlyWeakly)
{
    ZOLK_ASSERT_OK(start_service_loops(service, "/usr/bin/node"));
    std::weak_ptr<Service> weak = service;
    service.reset();
    // A pass may hold the service while it runs; between passes nothing does.
    for (int i = 0; i < 2000 && !weak.expired(); ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(weak.expired());
    // The fixture then stops the runtime with the loop parked: the teardown must not hang.
}

}  // namespace
}  // namespace zolk::service
