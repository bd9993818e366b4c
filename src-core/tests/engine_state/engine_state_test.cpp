#include <gtest/gtest.h>

#include <vector>

#include "engine_state/engine_state.hpp"
#include "engine_state/engine_state_errors.hpp"
#include "engine_state/fixtures.hpp"

namespace zolk::engine_state {
namespace {

using testing::make_approval;
using testing::make_operation;
using testing::put;
using testing::ready_state;

TEST(ConnectionId, IsAFreshVersion4UuidWrittenInLowerCase)
{
    auto const a = ConnectionId::fresh();
    auto const b = ConnectionId::fresh();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.bytes[6] >> 4, 4);
    EXPECT_EQ(a.bytes[8] >> 6, 2);
    EXPECT_EQ(ConnectionId::parse(a.text()), a);
    auto const known = ConnectionId::parse("0123456789ABCDEF0123456789abcdef");
    ASSERT_TRUE(known);
    EXPECT_EQ(known->text(), "01234567-89ab-cdef-0123-456789abcdef");
    EXPECT_EQ(ConnectionId::parse("not a uuid"), std::nullopt);
}

TEST(EngineStateRecord, StartsEmptyWithAllFlagsFalse)
{
    EngineState const a = new_engine_state();
    EXPECT_TRUE(a.pending_turn_statuses.empty() && a.operations.empty() &&
                a.pending_approvals.empty());
    EXPECT_FALSE(a.pending_login || a.signed_in || a.connection_ready || a.execution_verified ||
                 a.policy_verified || a.recovery_required);
    EXPECT_NE(a.connection, new_engine_state().connection);
}

TEST(EngineStateRecord, ResetForTheLiveConnectionClearsItsWorkAndLeavesSettledOperations)
{
    EngineState state = ready_state();
    state.execution_verified = true;
    state.recovery_required = true;
    state.pending_login = PendingLogin{"login-1", state.connection};
    state.pending_approvals.emplace("p1", make_approval(state, "t1", "u1"));
    apply_turn_status(state, {"t1", "u9", state.connection, TurnState::completed}, ProfileThread::yes);
    TurnState const states[] = {TurnState::sending,     TurnState::in_progress, TurnState::completed,
                                TurnState::interrupted, TurnState::failed,      TurnState::uncertain,
                                TurnState::interrupting};
    for (auto s : states)
        put(state, make_operation(std::string(turn_state_name(s)), "t1", std::nullopt, s));

    EngineState untouched = state;
    reset_engine_connection(untouched, ConnectionId::fresh());
    EXPECT_TRUE(untouched.signed_in && untouched.pending_login && untouched.pending_approvals.size() == 1 &&
                untouched.pending_turn_statuses.size() == 1);
    EXPECT_EQ(untouched.operations.at("sending").state, TurnState::sending);

    auto const connection = state.connection;
    reset_engine_connection(state, connection);
    EXPECT_FALSE(state.signed_in || state.connection_ready || state.execution_verified || state.policy_verified ||
                 state.pending_login);
    EXPECT_TRUE(state.recovery_required);
    EXPECT_EQ(state.connection, connection);
    EXPECT_TRUE(state.pending_approvals.empty() && state.pending_turn_statuses.empty());
    TurnState const after[] = {TurnState::uncertain,   TurnState::uncertain, TurnState::completed,
                               TurnState::interrupted, TurnState::failed,    TurnState::uncertain,
                               TurnState::uncertain};
    for (std::size_t i = 0; i < std::size(states); ++i)
        EXPECT_EQ(state.operations.at(std::string(turn_state_name(states[i]))).state, after[i]) << i;
}

TEST(Liveness, NeedsAReadyConnectionAndARunningUnstoppedTurn)
{
    struct Case {
        char const* what;
        void (*change)(EngineState&);
        bool live;
    };
    Case const cases[] = {
        {"ready", [](EngineState&) {}, true},
        {"handshake not done", [](EngineState& s) { s.connection_ready = false; }, false},
        {"signed out", [](EngineState& s) { s.signed_in = false; }, false},
        {"policy unverified", [](EngineState& s) { s.policy_verified = false; }, false},
        {"stop requested", [](EngineState& s) { s.operations.at("b").stop_requested = true; }, false},
        {"turn settled", [](EngineState& s) { s.operations.at("b").state = TurnState::completed; }, false},
        {"turn uncertain", [](EngineState& s) { s.operations.at("b").state = TurnState::uncertain; }, false},
    };
    for (auto const& c : cases) {
        EngineState state = ready_state();
        put(state, make_operation("b", "t1", "u1", TurnState::in_progress));
        c.change(state);
        EXPECT_EQ(engine_turn_is_live(state, state.connection, "t1", "u1"), c.live) << c.what;
        EXPECT_EQ(engine_active_turn_id(state, "t1"), c.live ? std::optional<std::string>("u1") : std::nullopt)
            << c.what;
        EXPECT_EQ(active_turn_operation(state, "t1").has_value(), c.live) << c.what;
    }
}

TEST(Liveness, OnlyTheLiveTurnTestComparesTheConnection)
{
    EngineState state = ready_state();
    put(state, make_operation("b", "t1", "u1", TurnState::in_progress));
    auto const other = ConnectionId::fresh();
    EXPECT_FALSE(engine_turn_is_live(state, other, "t1", "u1"));
    EXPECT_FALSE(engine_turn_is_live(state, state.connection, "t2", "u1"));
    EXPECT_EQ(engine_active_turn_id(state, "t1"), "u1");
    EXPECT_EQ(engine_active_turn_id(state, "t2"), std::nullopt);
}

TEST(Liveness, TheActiveTurnOperationIsTheFirstInKeyOrderCarryingThatTurn)
{
    EngineState state = ready_state();
    put(state, make_operation("a", "t1", "u1", TurnState::interrupting));
    put(state, make_operation("b", "t1", "u1", TurnState::in_progress));
    put(state, make_operation("c", "t1", "u2", TurnState::in_progress));
    EXPECT_EQ(engine_active_turn_id(state, "t1"), "u1");
    EXPECT_EQ(active_turn_operation(state, "t1")->key, "a");
}

TEST(ApprovalGuard, RefusesWithoutPermissionOrAnAcceptedDecisionAndKeepsTheApproval)
{
    EngineState state = ready_state();
    put(state, make_operation("b", "t1", "u1", TurnState::in_progress));
    state.pending_approvals.emplace("p1", make_approval(state, "t1", "u1"));
    for (auto [decision, permitted] : {std::pair{"Accept", true}, std::pair{"approve", true}, std::pair{"", true},
                                       std::pair{"accept", false}}) {
        EXPECT_EQ(check_approval_allowed(state, "p1", decision, permitted),
                  std::unexpected(approval_denied()))
            << decision;
        EXPECT_TRUE(state.pending_approvals.contains("p1"));
    }
    EXPECT_EQ(check_approval_allowed(state, "p9", "accept", true), std::unexpected(stale_approval()));

    for (char const* decision : {"accept", "decline", "cancel"}) {
        state.pending_approvals.insert_or_assign("p1", make_approval(state, "t1", "u1"));
        auto const answered = check_approval_allowed(state, "p1", decision, true);
        ASSERT_TRUE(answered) << decision;
        EXPECT_EQ(answered->turn_id, "u1");
        EXPECT_FALSE(state.pending_approvals.contains("p1"));
    }
}

TEST(ApprovalGuard, AnApprovalWhoseTurnIsNoLongerLiveIsStaleAndGone)
{
    struct Case {
        char const* what;
        void (*change)(EngineState&);
    };
    Case const cases[] = {
        {"turn ended", [](EngineState& s) { s.operations.at("b").state = TurnState::completed; }},
        {"asked on an older connection", [](EngineState& s) { s.connection = ConnectionId::fresh(); }},
        {"policy no longer verified", [](EngineState& s) { s.policy_verified = false; }},
    };
    for (auto const& c : cases) {
        EngineState state = ready_state();
        put(state, make_operation("b", "t1", "u1", TurnState::in_progress));
        state.pending_approvals.emplace("p1", make_approval(state, "t1", "u1"));
        c.change(state);
        EXPECT_EQ(check_approval_allowed(state, "p1", "accept", true),
                  std::unexpected(stale_approval()))
            << c.what;
        EXPECT_TRUE(state.pending_approvals.empty()) << c.what;
    }
}

TEST(OpenOperationKeys, ListsOpenOperationsWithoutATerminalConflict)
{
    std::vector<Operation> operations{
        make_operation("d", "t1", "u1", TurnState::interrupting), make_operation("a", "t1", "u2", TurnState::sending),
        make_operation("c", "t1", "u3", TurnState::completed),    make_operation("b", "t1", "u4", TurnState::uncertain),
        make_operation("e", "t1", "u5", TurnState::uncertain),    make_operation("f", "t1", "u6", TurnState::in_progress),
    };
    operations[4].terminal_conflict = true;
    EXPECT_EQ(open_operation_keys(operations), (std::set<std::string, std::less<>>{"a", "b", "d", "f"}));
}

}  // namespace
}  // namespace zolk::engine_state
