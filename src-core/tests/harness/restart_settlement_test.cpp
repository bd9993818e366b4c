#include "harness/turns/restart_settlement.hpp"

#include <gtest/gtest.h>

#include "harness/journal/journal_persistence.hpp"
#include "harness/turns/steer_interrupt.hpp"
#include "harness/turns/turn_state.hpp"
#include "settle_fixture.hpp"

namespace zolk::harness {
namespace {

namespace step = zolk::testing::fake_step;

using engine_state::Operation;
using engine_state::TurnState;
using zolk::testing::is_error;

Json engine_turn(std::string const& id, Json status)
{
    Json turn{{"id", id}, {"items", Json::array()}};
    if (!status.is_null())
        turn["status"] = std::move(status);
    return turn;
}

Json thread_answer(std::string const& id, Json turns)
{
    return Json{{"thread", {{"id", id}, {"turns", std::move(turns)}}}};
}

struct RestartSettlement : testing::SettleFixture {
    Result<std::vector<Json>> settle(std::string thread_id)
    {
        return run(settle_thread_turns(harness, std::move(thread_id)));
    }
    // The reported entries as "key:state", with "+cut" for those a restart cut.
    static std::vector<std::string> summary(std::vector<Json> const& entries)
    {
        std::vector<std::string> out;
        for (auto const& entry : entries)
            out.push_back(entry["key"].get<std::string>() + ":" + entry["state"].get<std::string>() +
                          (entry.value("cut_by_restart", false) ? "+cut" : ""));
        return out;
    }
};

TEST_F(RestartSettlement, OperationsTakeTheEngineStatusAndCutCandidatesCloseAsInterrupted)
{
    create(testing::settle_settings());
    add_thread("t1");
    add_thread("t2");
    Json const turns = Json::array({engine_turn("u-running", "inProgress"), engine_turn("u-done", "completed"),
                                    engine_turn("u-odd", "paused"), engine_turn("u-number", 7),
                                    engine_turn("u-none", nullptr), engine_turn("u-failed", Json{{"failed", nullptr}}),
                                    engine_turn("u-stop", "inProgress"), engine_turn("u-live", "inProgress")});
    scenario.on("thread/read", {step::reply(thread_answer("t1", turns))});
    connect();

    struct Seed {
        char const* key;
        std::optional<std::string> turn;
        TurnState state;
        bool cut;
        bool stop_requested = false;
    };
    std::vector<Seed> const seeds{
        {"a-cut-no-turn", std::nullopt, TurnState::sending, true},
        {"b-no-turn", std::nullopt, TurnState::sending, false},
        {"c-cut-running", "u-running", TurnState::uncertain, true},
        {"d-cut-done", "u-done", TurnState::uncertain, true},
        {"e-cut-odd", "u-odd", TurnState::uncertain, true},
        {"f-odd", "u-number", TurnState::in_progress, false},
        {"g-missing-status", "u-none", TurnState::in_progress, false},
        {"h-failed", "u-failed", TurnState::in_progress, false},
        {"i-stop", "u-stop", TurnState::in_progress, false, true},
        {"j-stop-uncertain", "u-stop", TurnState::uncertain, false, true},
        {"k-cut-stop", "u-stop", TurnState::uncertain, true, true},
        {"l-live", "u-live", TurnState::completed, false},
    };
    for (auto const& seed : seeds) {
        add_operation(Operation{.key = seed.key, .thread_id = "t1", .turn_id = seed.turn,
                                .stop_requested = seed.stop_requested, .state = seed.state});
        if (seed.cut)
            harness->operations().lock().cut_operations().insert(seed.key);
    }
    add_operation(Operation{.key = "z-other-thread", .thread_id = "t2", .state = TurnState::sending});
    harness->operations().lock().cut_operations().insert("z-other-thread");
    {
        auto state = harness->operations().lock();
        auto const live = state->connection;
        auto approval = [&](std::string thread, std::string turn, engine_state::ConnectionId generation) {
            return engine_state::PendingApproval{std::move(thread), std::move(turn), 1, Json::object(), generation};
        };
        state->pending_approvals.emplace("old", approval("t2", "u-x", engine_state::ConnectionId::fresh()));
        state->pending_approvals.emplace("done", approval("t1", "u-done", live));
        state->pending_approvals.emplace("running", approval("t1", "u-live", live));
    }

    auto const reported = ZOLK_ASSERT_OK(settle("t1"));
    EXPECT_EQ(summary(reported),
              (std::vector<std::string>{"a-cut-no-turn:interrupted+cut", "c-cut-running:interrupted+cut",
                                        "d-cut-done:completed", "e-cut-odd:interrupted+cut", "h-failed:failed",
                                        "k-cut-stop:interrupted+cut", "l-live:inProgress"}));
    EXPECT_EQ(operation("b-no-turn").state, TurnState::sending);
    EXPECT_EQ(operation("f-odd").state, TurnState::in_progress);
    EXPECT_EQ(operation("g-missing-status").state, TurnState::in_progress);
    EXPECT_EQ(operation("i-stop").state, TurnState::interrupting);
    EXPECT_EQ(operation("j-stop-uncertain").state, TurnState::uncertain);
    // The thread's candidates stay listed until the application store recorded them; the caller then releases them.
    EXPECT_EQ(cut_operation_keys(*harness),
              (std::vector<std::string>{"a-cut-no-turn", "c-cut-running", "d-cut-done", "e-cut-odd", "k-cut-stop",
                                        "z-other-thread"}));
    std::vector<std::string> reported_keys;
    for (auto const& entry : reported)
        reported_keys.push_back(entry["key"].get<std::string>());
    release_cut_operations(*harness, reported_keys);
    EXPECT_EQ(cut_operation_keys(*harness), std::vector<std::string>{"z-other-thread"});
    {
        auto state = harness->operations().lock();
        EXPECT_EQ(state->pending_approvals.size(), 1u);
        EXPECT_TRUE(state->pending_approvals.contains("running"));
    }
    EXPECT_TRUE(turn_is_settled(*harness, "t1", "u-done"));
    EXPECT_FALSE(turn_is_settled(*harness, "t1", "u-number"));   // only open operations
    EXPECT_FALSE(turn_is_settled(*harness, "t1", "u-nothing"));  // no operation at all

    // A later settlement treats a cut operation like any other: an engine status it knows is reported again.
    auto const again = ZOLK_ASSERT_OK(settle("t1"));
    EXPECT_EQ(summary(again), (std::vector<std::string>{"c-cut-running:inProgress", "d-cut-done:completed",
                                                        "h-failed:failed", "l-live:inProgress"}));
}

TEST_F(RestartSettlement, RefusalsChangeNothing)
{
    create(testing::settle_settings());
    add_thread("t1");
    add_thread("t2");
    scenario.rule({.method = "thread/read", .params = Json{{"threadId", "t1"}},
                   .then = {step::reply(thread_answer("t-other", Json::array()))}})
        .rule({.method = "thread/read", .params = Json{{"threadId", "t2"}},
               .then = {step::reply(Json{{"thread", {{"id", "t2"}}}})}});
    connect();
    add_operation(Operation{.key = "k", .thread_id = "t1", .state = TurnState::uncertain});
    harness->operations().lock().cut_operations().insert("k");

    EXPECT_TRUE(is_error(settle("t-unknown"), "thread_denied", 409, "Esta conversación no pertenece al perfil de Zolk."));
    EXPECT_TRUE(sent("thread/read").empty());
    EXPECT_TRUE(is_error(settle("t1"), "thread_mismatch", 409, kGenericErrorMessage));
    EXPECT_TRUE(is_error(settle("t2"), "invalid_thread_response", 409, kGenericErrorMessage));
    EXPECT_EQ(operation("k").state, TurnState::uncertain);
    EXPECT_EQ(cut_operation_keys(*harness), std::vector<std::string>{"k"});
}

TEST_F(RestartSettlement, ATurnCutByAnEngineCrashIsSettledAsInterruptedAfterTheRestart)
{
    create(testing::settle_settings());
    add_thread("t1");
    scenario.on("turn/steer", {step::exit(1)});
    connect();
    add_operation(Operation{.key = "op-1", .thread_id = "t1", .turn_id = "turn-1", .state = TurnState::in_progress});
    ZOLK_ASSERT_OK(persist_harness_journal(*harness));

    // The engine dies mid-turn: the steer gets no answer.
    auto const steer = run(steer_turn(harness, "t1", {Json{{"type", "text"}, {"text", "sigue"}}},
                                      "0f8fad5b-d9cb-469f-a165-70867728950e", std::nullopt));
    EXPECT_FALSE(steer.has_value());
    run(stop_engine(*harness));
    harness.reset();

    // The program starts again from the same journal; the new engine still lists the turn as running.
    create(testing::settle_settings());
    EXPECT_EQ(cut_operation_keys(*harness), std::vector<std::string>{"op-1"});
    EXPECT_EQ(operation("op-1").state, TurnState::uncertain);
    zolk::testing::FakeEngineScenario restarted(core_dir() / "codex");
    restarted.on("thread/read", {step::reply(thread_answer("t1", Json::array({engine_turn("turn-1", "inProgress")})))});
    restarted.write();
    ZOLK_ASSERT_OK(run(connect_engine(harness)));

    auto const reported = ZOLK_ASSERT_OK(settle("t1"));
    EXPECT_EQ(summary(reported), std::vector<std::string>{"op-1:interrupted+cut"});
    // Until released, a later pass reports the cut again.
    EXPECT_EQ(summary(ZOLK_ASSERT_OK(settle("t1"))), std::vector<std::string>{"op-1:interrupted+cut"});
    release_cut_operations(*harness, std::vector<std::string>{"op-1"});
    EXPECT_TRUE(cut_operation_keys(*harness).empty());
    EXPECT_TRUE(turn_is_settled(*harness, "t1", "turn-1"));

    // The settlement reached the journal: a third start finds the operation closed and nothing cut.
    run(stop_engine(*harness));
    harness.reset();
    create(testing::settle_settings());
    EXPECT_EQ(operation("op-1").state, TurnState::interrupted);
    EXPECT_TRUE(cut_operation_keys(*harness).empty());
}

}  // namespace
}  // namespace zolk::harness
