#include <gtest/gtest.h>

#include "engine_state/engine_state.hpp"
#include "engine_state/engine_state_errors.hpp"
#include "engine_state/fixtures.hpp"

namespace zolk::engine_state {
namespace {

using testing::make_operation;
using testing::put;
using testing::ready_state;

TEST(SendGuard, RefusesInOrderAndChangesNothingUntilTheSendIsRecorded)
{
    EngineState state = new_engine_state();
    state.recovery_required = true;
    put(state, make_operation("old", "t1", "u0", TurnState::uncertain));

    struct Step {
        void (*fix_previous)(EngineState&);
        CoreError refusal;
    };
    Step const steps[] = {
        {[](EngineState&) {}, thread_denied()},
        {[](EngineState&) {}, journal_recovery_required()},
        {[](EngineState& s) { s.recovery_required = false; }, auth_required()},
        {[](EngineState& s) { s.connection_ready = true; }, auth_required()},
        {[](EngineState& s) { s.signed_in = true; }, execution_policy_unverified()},
        {[](EngineState& s) { s.policy_verified = true; }, turn_unresolved()},
    };
    // The thread becomes the profile's after the first step.
    auto profile_thread = ProfileThread::no;
    for (auto const& step : steps) {
        step.fix_previous(state);
        EXPECT_EQ(check_send_allowed(state, "k", "t1", "f", profile_thread),
                  std::unexpected(step.refusal));
        profile_thread = ProfileThread::yes;
        EXPECT_EQ(state.operations.size(), 1u) << step.refusal.code;
    }

    state.operations.at("old").state = TurnState::failed;
    Operation const expected{"k", "t1", "f", std::nullopt, false, false, TurnState::sending};
    EXPECT_EQ(check_send_allowed(state, "k", "t1", "f", ProfileThread::yes), expected);
    EXPECT_EQ(state.operations.at("k"), expected);
}

TEST(SendGuard, ARepeatedSendAnswersTheStoredOperationBeforeAnyOtherCheck)
{
    EngineState state = ready_state();
    put(state, make_operation("k", "t1", "u1", TurnState::in_progress));
    state.recovery_required = true;
    state.signed_in = false;

    auto const no = ProfileThread::no;
    EXPECT_EQ(check_send_allowed(state, "k", "t1", "fp", no), state.operations.at("k"));
    EXPECT_EQ(check_send_allowed(state, "k", "t2", "fp", no), std::unexpected(operation_mismatch()));
    EXPECT_EQ(check_send_allowed(state, "k", "t1", "other", no),
              std::unexpected(operation_mismatch()));
}

TEST(BindTurn, RefusesInOrder)
{
    EngineState state = ready_state();
    put(state, make_operation("a", "t1", "u1", TurnState::in_progress));
    put(state, make_operation("b", "t1", "u2", TurnState::in_progress));
    auto const old_connection = ConnectionId::fresh();

    // A stale connection wins over everything, a turn owned elsewhere over a missing operation.
    EXPECT_EQ(check_operation_turn(state, old_connection, "zz", "u1", TurnState::in_progress),
              std::unexpected(stale_connection()));
    EXPECT_EQ(check_operation_turn(state, state.connection, "zz", "u1", TurnState::in_progress),
              std::unexpected(turn_mismatch()));
    EXPECT_EQ(check_operation_turn(state, state.connection, "zz", "u9", TurnState::in_progress),
              std::unexpected(operation_missing()));
    EXPECT_EQ(state.operations.at("a").state, TurnState::in_progress);

    // The operation's own different turn marks it uncertain.
    EXPECT_EQ(check_operation_turn(state, state.connection, "b", "u9", TurnState::in_progress),
              std::unexpected(turn_mismatch()));
    EXPECT_EQ(state.operations.at("b").state, TurnState::uncertain);
    EXPECT_EQ(state.operations.at("b").turn_id, "u2");
}

TEST(BindTurn, SetsTheTurnAndTheStateOnlyOfASendingOperation)
{
    struct Case {
        std::optional<std::string> turn_id;
        TurnState before;
        TurnState after;
    };
    Case const cases[] = {
        {std::nullopt, TurnState::sending, TurnState::in_progress},
        {"u1", TurnState::sending, TurnState::in_progress},
        {"u1", TurnState::completed, TurnState::completed},
        {"u1", TurnState::interrupting, TurnState::interrupting},
        {std::nullopt, TurnState::uncertain, TurnState::uncertain},
    };
    for (auto const& c : cases) {
        EngineState state = ready_state();
        put(state, make_operation("a", "t1", c.turn_id, c.before));
        EXPECT_TRUE(check_operation_turn(state, state.connection, "a", "u1", TurnState::in_progress).has_value());
        EXPECT_EQ(state.operations.at("a").turn_id, "u1");
        EXPECT_EQ(state.operations.at("a").state, c.after) << turn_state_name(c.before);
    }
}

TEST(BindTurn, AppliesHeldStatusesOfThatTurnInArrivalOrderAndNeverFromAnOlderConnection)
{
    EngineState state = ready_state();
    put(state, make_operation("a", "t1", std::nullopt, TurnState::sending));
    auto const old_connection = state.connection;
    EXPECT_FALSE(apply_turn_status(state, {"t1", "u1", old_connection, TurnState::completed}, ProfileThread::yes));

    state.connection = ConnectionId::fresh();  // a new connection, without dropping what was held
    auto const live = state.connection;
    EXPECT_FALSE(apply_turn_status(state, {"t1", "u1", live, TurnState::in_progress}, ProfileThread::yes));
    EXPECT_FALSE(apply_turn_status(state, {"t1", "u2", live, TurnState::failed}, ProfileThread::yes));
    EXPECT_FALSE(apply_turn_status(state, {"t1", "u1", live, TurnState::interrupting}, ProfileThread::yes));
    EXPECT_FALSE(apply_turn_status(state, {"t2", "u1", live, TurnState::failed}, ProfileThread::yes));
    ASSERT_EQ(state.pending_turn_statuses.size(), 5u);

    ASSERT_TRUE(check_operation_turn(state, live, "a", "u1", TurnState::in_progress).has_value());
    // inProgress then interrupting: the later status is the one that stays.
    EXPECT_EQ(state.operations.at("a").state, TurnState::interrupting);
    ASSERT_EQ(state.pending_turn_statuses.size(), 3u);
    EXPECT_EQ(state.pending_turn_statuses[0].connection, old_connection);
    EXPECT_EQ(state.pending_turn_statuses[1].turn_id, "u2");
    EXPECT_EQ(state.pending_turn_statuses[2].thread_id, "t2");
}

TEST(TurnStatus, TheStatusPastTheBoundPushesOutTheOldest)
{
    EngineState state = ready_state();
    for (int i = 0; i <= 2000; ++i)
        apply_turn_status(state, {"t1", "u" + std::to_string(i), state.connection, TurnState::completed}, ProfileThread::yes);
    ASSERT_EQ(state.pending_turn_statuses.size(), kMaxPendingTurnStatuses);
    EXPECT_EQ(state.pending_turn_statuses.front().turn_id, "u1");
    EXPECT_EQ(state.pending_turn_statuses.back().turn_id, "u2000");
}

TEST(TurnStatus, AppliesToOpenOperationsAndTurnsConflictingOutcomesUncertain)
{
    struct Case {
        TurnState before;
        bool stop_requested;
        TurnState status;
        bool taken;
        TurnState after;
        bool conflict;
        bool approvals_dropped;
    };
    Case const cases[] = {
        {TurnState::sending, false, TurnState::in_progress, true, TurnState::in_progress, false, false},
        {TurnState::in_progress, false, TurnState::completed, true, TurnState::completed, false, true},
        {TurnState::uncertain, false, TurnState::failed, true, TurnState::failed, false, true},
        {TurnState::completed, false, TurnState::completed, false, TurnState::completed, false, false},
        {TurnState::completed, false, TurnState::in_progress, false, TurnState::completed, false, false},
        {TurnState::completed, false, TurnState::failed, false, TurnState::uncertain, true, true},
        {TurnState::interrupting, true, TurnState::in_progress, false, TurnState::interrupting, false, false},
        {TurnState::interrupting, true, TurnState::interrupted, true, TurnState::interrupted, false, true},
    };
    for (auto const& c : cases) {
        EngineState state = ready_state();
        Operation op = make_operation("a", "t1", "u1", c.before);
        op.stop_requested = c.stop_requested;
        put(state, op);
        state.pending_approvals.emplace("p1", testing::make_approval(state, "t1", "u1"));
        state.pending_approvals.emplace("p2", testing::make_approval(state, "t1", "u2"));

        std::string const label = std::string(turn_state_name(c.before)) + " <- " +
                                  std::string(turn_state_name(c.status));
        EXPECT_EQ(apply_turn_status(state, {"t1", "u1", state.connection, c.status}, ProfileThread::yes), c.taken) << label;
        EXPECT_EQ(state.operations.at("a").state, c.after) << label;
        EXPECT_EQ(state.operations.at("a").terminal_conflict, c.conflict) << label;
        EXPECT_EQ(state.pending_approvals.contains("p1"), !c.approvals_dropped) << label;
        EXPECT_TRUE(state.pending_approvals.contains("p2")) << label;
        EXPECT_TRUE(state.pending_turn_statuses.empty()) << label;
    }
}

TEST(TurnStatus, AfterATerminalConflictLaterStatusesAreIgnored)
{
    EngineState state = ready_state();
    put(state, make_operation("a", "t1", "u1", TurnState::in_progress));
    EXPECT_TRUE(apply_turn_status(state, {"t1", "u1", state.connection, TurnState::completed}, ProfileThread::yes));
    EXPECT_FALSE(apply_turn_status(state, {"t1", "u1", state.connection, TurnState::interrupted}, ProfileThread::yes));
    for (auto status : {TurnState::in_progress, TurnState::completed, TurnState::failed}) {
        EXPECT_FALSE(apply_turn_status(state, {"t1", "u1", state.connection, status}, ProfileThread::yes));
        EXPECT_EQ(state.operations.at("a").state, TurnState::uncertain);
    }
}

TEST(TurnStatus, StatusesFromAnotherConnectionOrAForeignThreadAreDiscarded)
{
    EngineState state = ready_state();
    put(state, make_operation("a", "t1", "u1", TurnState::in_progress));
    EXPECT_FALSE(apply_turn_status(state, {"t1", "u1", ConnectionId::fresh(), TurnState::completed}, ProfileThread::yes));
    EXPECT_FALSE(apply_turn_status(state, {"t9", "u1", state.connection, TurnState::completed}, ProfileThread::no));
    EXPECT_EQ(state.operations.at("a").state, TurnState::in_progress);
    EXPECT_TRUE(state.pending_turn_statuses.empty());
}

TEST(EngineTurn, IsAdoptedOnlyWhenNoSendOfTheThreadWaitsForItsTurn)
{
    EngineState state = ready_state();
    put(state, make_operation("waiting", "t1", std::nullopt, TurnState::sending));
    put(state, make_operation("bound", "t2", "u5", TurnState::completed));
    auto const live = state.connection;
    apply_turn_status(state, {"t2", "u7", live, TurnState::completed}, ProfileThread::yes);

    EXPECT_FALSE(adopt_engine_turn(state, live, "t1", "u6", ProfileThread::yes));
    EXPECT_FALSE(adopt_engine_turn(state, ConnectionId::fresh(), "t2", "u7", ProfileThread::yes));
    EXPECT_FALSE(adopt_engine_turn(state, live, "t9", "u7", ProfileThread::no));
    EXPECT_FALSE(adopt_engine_turn(state, live, "t2", "u5", ProfileThread::yes));
    EXPECT_EQ(state.operations.size(), 2u);

    EXPECT_TRUE(adopt_engine_turn(state, live, "t2", "u7", ProfileThread::yes));
    EXPECT_EQ(state.operations.at("u7"),
              (Operation{"u7", "t2", "engine_turn", "u7", false, false, TurnState::in_progress}));
    EXPECT_TRUE(state.pending_turn_statuses.empty());  // the held completion is dropped, not applied
}

TEST(EngineTurn, RecordingReplacesAnOlderOperationUnderTheTurnsKey)
{
    EngineState state = ready_state();
    put(state, make_operation("u3", "t1", std::nullopt, TurnState::failed));
    record_engine_turn(state, state.connection, "t1", "u3", ProfileThread::yes);
    EXPECT_EQ(state.operations.at("u3").fingerprint, "engine_turn");
    EXPECT_EQ(state.operations.at("u3").state, TurnState::in_progress);
}

}  // namespace
}  // namespace zolk::engine_state
