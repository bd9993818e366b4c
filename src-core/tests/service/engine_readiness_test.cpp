#include "service/engine/engine_readiness.hpp"

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "store_harness_fixture.hpp"
#include "update/update_gate.hpp"

namespace zolk::service {
namespace {

namespace step = zolk::testing::fake_step;
using namespace std::chrono_literals;

Json const kSignedIn = {{"account", {{"type", "rezivod"}}}};
Json const kSignedOut = {{"account", nullptr}};

struct EngineReadiness : testing::StoreHarnessFixture {
    // An unanswered account read turns "uncertain" after a second instead of 25.
    harness::HarnessSettings harness_settings() const override
    {
        auto settings = harness::testing::settle_settings();
        settings.request_timeout = 1'000ms;
        return settings;
    }

    Json read(Freshness freshness = Freshness::MayReuse)
    {
        return run(read_engine_state(readiness, harness, gate, freshness));
    }
    Json bootstrap(Freshness freshness = Freshness::MayReuse)
    {
        return run(bootstrap_engine_state(readiness, harness, gate, operation_lock, freshness));
    }
    std::size_t probes() { return sent("account/read").size(); }
    // The n-th account read (from 1) gets these steps.
    void account_read(std::uint64_t nth, std::vector<Json> steps)
    {
        scenario.rule({.method = "account/read", .nth = nth, .then = std::move(steps)});
    }
    void set_applying(bool applying) { *gate.applying.lock() = applying; }

    update::UpdateGate gate;
    async::AsyncMutex operation_lock;
    EngineReadinessCache readiness{ReadinessSettings{.reuse_window = 3'000ms, .probe_wait = 100ms}, clock};
};

TEST_F(EngineReadiness, TheSummaryFollowsTheEnginesAccountAnswer)
{
    struct Case {
        char const* name;
        std::vector<Json> steps;
        bool pending_login = false;
        char const* state;
        char const* code = nullptr;  // the failure form's code, when the probe fails
        char const* notice = nullptr;
    };
    std::vector<Case> const cases{
        {.name = "signed in", .steps = {step::reply(kSignedIn)}, .state = "connected"},
        {.name = "signed out", .steps = {step::reply(kSignedOut)}, .state = "disconnected"},
        {.name = "signing in", .steps = {step::reply(kSignedOut)}, .pending_login = true, .state = "authorizing"},
        {.name = "API key", .steps = {step::reply(Json{{"account", {{"type", "apiKey"}}}})}, .state = "disconnected"},
        {.name = "refused", .steps = {step::error(-32603, "boom")}, .state = "unavailable", .code = "rpc_rejected"},
        {.name = "unanswered", .steps = {}, .state = "unavailable", .code = "uncertain",
         .notice = "La respuesta quedó sin confirmar; no se reenviará automáticamente."},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        account_read(i + 1, cases[i].steps);
    connect();

    for (auto const& c : cases) {
        {
            auto state = harness->operations().lock();
            state->pending_login = c.pending_login
                                       ? std::optional(engine_state::PendingLogin{"login-1", state->connection})
                                       : std::nullopt;
        }
        Json const summary = read(Freshness::Fresh);
        EXPECT_EQ(summary["state"], c.state) << c.name << " " << summary;
        EXPECT_TRUE(json_strict_equal(*last_engine_state(readiness), summary)) << c.name;
        if (!c.code) {
            EXPECT_EQ(summary["engine"], "codex") << c.name;
            EXPECT_EQ(summary["execution_ready"], c.state == std::string_view("connected")) << c.name;
            continue;
        }
        // The failure form: exactly seven keys, the error's own code and message.
        EXPECT_EQ(summary.size(), 7u) << c.name << " " << summary;
        EXPECT_EQ(summary["code"], c.code) << c.name;
        if (c.notice)
            EXPECT_EQ(summary["notice"], c.notice) << c.name;
        EXPECT_EQ(summary["runtime_ready"], false) << c.name;
        EXPECT_EQ(summary["execution_ready"], false) << c.name;
        EXPECT_EQ(summary["execution_verified"], false) << c.name;
        EXPECT_EQ(summary["pending_approvals"], Json::array()) << c.name;
    }
}

TEST_F(EngineReadiness, AYoungSummaryIsReusedUnlessAFreshOneIsAsked)
{
    account_read(1, {step::reply(kSignedIn)});
    account_read(2, {step::reply(kSignedIn)});
    account_read(3, {step::reply(kSignedOut)});
    scenario.write();

    EXPECT_EQ(read()["state"], "connected");
    clock.advance_ms(2'999);
    EXPECT_EQ(read()["state"], "connected");
    EXPECT_EQ(probes(), 1u);

    EXPECT_EQ(read(Freshness::Fresh)["state"], "connected");
    EXPECT_EQ(probes(), 2u);

    clock.advance_ms(3'000);
    EXPECT_EQ(read()["state"], "disconnected");
    EXPECT_EQ(probes(), 3u);
    // A clock set back cannot vouch for the summary's age: the engine is asked again.
    clock.advance_ms(-10'000);
    (void)read();
    EXPECT_EQ(probes(), 4u);
}

TEST_F(EngineReadiness, WhileAnUpdateIsAppliedTheEngineIsNeverAsked)
{
    account_read(1, {step::reply(kSignedIn)});
    scenario.write();
    set_applying(true);
    EXPECT_EQ(compact_json(read()), R"({"execution_ready":false,"runtime_ready":false,"state":"unavailable"})");
    EXPECT_EQ(compact_json(bootstrap()), R"({"execution_ready":false,"state":"unavailable"})");
    EXPECT_FALSE(last_engine_state(readiness).has_value());

    set_applying(false);
    Json const connected = read();
    ASSERT_EQ(connected["state"], "connected");
    ASSERT_EQ(connected["runtime_ready"], true);
    set_applying(true);
    clock.advance_ms(60'000);  // any age
    for (auto const& [summary, runtime_ready] :
         {std::pair{read(Freshness::Fresh), false}, std::pair{bootstrap(Freshness::Fresh), true}}) {
        Json expected = connected;
        expected["execution_ready"] = false;
        expected["runtime_ready"] = runtime_ready;
        EXPECT_TRUE(json_strict_equal(summary, expected)) << summary;
    }
    EXPECT_EQ(probes(), 1u);
}

TEST_F(EngineReadiness, ASlowProbeHoldsACallerWithAConnectedSummaryOnlyForTheProbeWait)
{
    // Generous times, so that "waited for the probe" and "answered at once" cannot be mistaken for each other.
    EngineReadinessCache slow{ReadinessSettings{.reuse_window = 3'000ms, .probe_wait = 400ms}, clock};
    auto const timed_read = [&] {
        auto const start = std::chrono::steady_clock::now();
        Json const summary = run(read_engine_state(slow, harness, gate, Freshness::MayReuse));
        return std::pair{summary, std::chrono::steady_clock::now() - start};
    };
    account_read(1, {step::reply(kSignedIn)});
    account_read(2, {step::sleep_ms(900), step::reply(kSignedOut)});
    scenario.write();
    ASSERT_EQ(timed_read().first["state"], "connected");
    clock.advance_ms(4'000);

    // The probe outlasts the wait: the cached summary comes back after the wait, and the probe goes on.
    auto const [held, held_for] = timed_read();
    EXPECT_EQ(held["state"], "connected");
    EXPECT_GE(held_for, 350ms);
    // Its handle is back in the slot and it still runs: the next caller gets the summary without waiting.
    auto const [at_once, at_once_for] = timed_read();
    EXPECT_EQ(at_once["state"], "connected");
    EXPECT_LT(at_once_for, 400ms);  // shorter than the probe wait it would otherwise have spent
    EXPECT_EQ(probes(), 2u);

    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(timed_read().first["state"], "disconnected");  // the probe's own answer, now cached
    EXPECT_EQ(timed_read().first["state"], "disconnected");
    EXPECT_EQ(probes(), 2u);
    EXPECT_EQ((*last_engine_state(slow))["state"], "disconnected");
}

TEST_F(EngineReadiness, OnlyAConnectedSummaryIsHandedOutWhileAProbeRuns)
{
    account_read(1, {step::reply(kSignedOut)});
    account_read(2, {step::sleep_ms(400), step::reply(kSignedIn)});
    scenario.write();
    ASSERT_EQ(read()["state"], "disconnected");
    clock.advance_ms(4'000);
    // No "connected" summary to fall back on: the caller waits for the slow probe, however long it takes.
    EXPECT_EQ(read()["state"], "connected");
}

TEST_F(EngineReadiness, AnUnconfirmedAnswerKeepsTheConnectedSummaryAndStoresNothing)
{
    account_read(1, {step::reply(kSignedIn)});
    account_read(2, {});  // never answered: "uncertain" after the request time-out
    account_read(3, {step::reply(kSignedOut)});
    scenario.write();
    Json const connected = read();
    ASSERT_EQ(connected["state"], "connected");
    clock.advance_ms(4'000);

    // Waiting longer than the probe wait: the summary comes back while the probe runs on.
    EXPECT_EQ(read()["state"], "connected");
    std::this_thread::sleep_for(1'300ms);
    // The probe ended "uncertain": the old summary again, and the cache keeps its old entry.
    EXPECT_TRUE(json_strict_equal(read(), connected));
    EXPECT_EQ(probes(), 2u);
    // The old entry is still old, so the next read asks the engine again.
    EXPECT_EQ(read()["state"], "disconnected");
    EXPECT_EQ(probes(), 3u);
}

boost::asio::awaitable<ProbeOutcome> failing_probe()
{
    throw std::runtime_error("probe failed");
    co_return Json();
}

boost::asio::awaitable<ProbeOutcome> warmup_answer(Json summary) { co_return summary; }

TEST_F(EngineReadiness, AProbeInTheSlotIsUsedInsteadOfANewOne)
{
    scenario.write();
    // A probe left by the start-up warm-up: its answer is the first read's.
    readiness.engine_probe.exchange(EngineProbe::spawn(runtime->executor(), warmup_answer(Json{{"state", "x"}})));
    EXPECT_EQ(compact_json(read()), R"({"state":"x"})");

    // A probe task that fails outright becomes the failure form, stored like any summary.
    readiness.engine_probe.exchange(EngineProbe::spawn(runtime->executor(), failing_probe()));
    Json const failed = read(Freshness::Fresh);
    EXPECT_EQ(compact_json(failed), R"({"code":"uncertain","execution_ready":false,"execution_verified":false,)"
                                    R"("notice":"No se pudo comprobar el motor.","pending_approvals":[],)"
                                    R"("runtime_ready":false,"state":"unavailable"})");
    EXPECT_TRUE(json_strict_equal(read(), failed));
    EXPECT_EQ(probes(), 0u);
}

TEST_F(EngineReadiness, ResetForgetsTheCachedSummaryButNotThePublishedOne)
{
    account_read(1, {step::reply(kSignedIn)});
    account_read(2, {step::reply(kSignedOut)});
    scenario.write();
    ASSERT_EQ(read()["state"], "connected");
    run(reset_engine_state_cache(readiness));
    EXPECT_EQ((*last_engine_state(readiness))["state"], "connected");
    EXPECT_EQ(read()["state"], "disconnected");
    EXPECT_EQ(probes(), 2u);
}

TEST_F(EngineReadiness, TheBootstrapNeverWaitsBehindAnOperationOnceASummaryWasPublished)
{
    account_read(1, {step::reply(kSignedIn)});
    account_read(2, {step::reply(kSignedOut)});
    scenario.write();
    auto held = operation_lock.try_lock();
    ASSERT_TRUE(held.has_value());

    // Nothing published yet: the bootstrap waits for the operation, then probes.
    auto waiting = boost::asio::co_spawn(
        runtime->executor(), bootstrap_engine_state(readiness, harness, gate, operation_lock, Freshness::MayReuse),
        boost::asio::use_future);
    EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
    EXPECT_EQ(probes(), 0u);
    held.reset();
    EXPECT_EQ(waiting.get()["state"], "connected");

    // Published: while an operation runs, the bootstrap answers the published summary at once.
    held = operation_lock.try_lock();
    ASSERT_TRUE(held.has_value());
    clock.advance_ms(10'000);
    EXPECT_EQ(bootstrap()["state"], "connected");
    EXPECT_EQ(probes(), 1u);
    held.reset();
    // With the lock free it reads through the cache, which is old by now.
    EXPECT_EQ(bootstrap()["state"], "disconnected");
    EXPECT_EQ(probes(), 2u);
}

}  // namespace
}  // namespace zolk::service
