#include <gtest/gtest.h>

#include "harness/turns/approval_answers.hpp"
#include "harness/connection/connect_engine.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/connection/engine_stop.hpp"
#include "harness_fixture.hpp"

namespace zolk::harness {
namespace {

namespace step = zolk::testing::fake_step;
using engine_state::PendingApproval;
using zolk::testing::is_error;

constexpr std::string_view kStaleMessage = "La solicitud ya no está vigente; no se aplicó ninguna decisión.";

struct ApprovalAnswers : testing::HarnessFixture {
    void SetUp() override
    {
        create();
        // The engine ends itself on "thread/list", for the tests of a dead engine's input.
        scenario.on("thread/list", {step::exit(0)}).on("skills/list", {step::reply(Json::object())});
        scenario.write();
        ZOLK_ASSERT_OK(run(connect_engine(harness)));
        seed_live_turn();
    }

    void TearDown() override
    {
        if (harness)
            run(stop_engine(*harness));
    }

    // A signed-in, verified connection with turn "u-1" of thread "t-1" running, and the engine's request "r-1"
    // of that turn waiting for the person.
    void seed_live_turn(Json engine_id = 7)
    {
        auto state = harness->operations().lock();
        state->connection_ready = state->signed_in = state->policy_verified = true;
        state->operations.insert_or_assign(
            "op-1", engine_state::Operation{.key = "op-1",
                                            .thread_id = "t-1",
                                            .fingerprint = "f",
                                            .turn_id = "u-1",
                                            .state = engine_state::TurnState::in_progress});
        state->pending_approvals.insert_or_assign(
            "r-1", PendingApproval{.thread_id = "t-1",
                                   .turn_id = "u-1",
                                   .id = std::move(engine_id),
                                   .data = Json::object(),
                                   .connection = state->connection});
    }

    Result<Json> answer(std::string thread_id, std::string decision, std::string request_id = "r-1")
    {
        return run(answer_approval(*harness, std::move(thread_id), std::move(request_id), std::move(decision)));
    }

    bool pending() { return harness->operations().lock()->pending_approvals.contains("r-1"); }

    // The answers the engine received, once every earlier line has reached it.
    std::vector<std::string> engine_answers()
    {
        (void)run(engine_request(*harness, "skills/list", Json::object()));
        std::vector<std::string> out;
        for (auto const& line : scenario.recorded_lines())
            if (line.find("\"decision\"") != std::string::npos)
                out.push_back(line);
        return out;
    }
};

TEST_F(ApprovalAnswers, AnAnswerReachesTheEngineOnceWithTheRequestsOwnId)
{
    Json const applied{{"applied", true}};
    EXPECT_TRUE(json_strict_equal(ZOLK_ASSERT_OK(answer("t-1", "decline")), applied));
    EXPECT_TRUE(is_error(answer("t-1", "accept"), "stale_approval", 409, kStaleMessage));
    EXPECT_FALSE(pending());

    // A text id goes back as text.
    seed_live_turn("srv-1");
    EXPECT_TRUE(json_strict_equal(ZOLK_ASSERT_OK(answer("t-1", "cancel")), applied));

    EXPECT_EQ(engine_answers(), (std::vector<std::string>{R"({"id":7,"result":{"decision":"decline"}})",
                                                           R"({"id":"srv-1","result":{"decision":"cancel"}})"}));
}

// A refusal keeps the request for a correct answer, unless it can no longer be answered at all.
TEST_F(ApprovalAnswers, RefusalsKeepTheRequestOnlyWhileItCanStillBeAnswered)
{
    struct Case {
        char const* name;
        std::function<void(engine_state::EngineState&)> change;
        std::string thread_id;
        std::string decision;
        std::string code;
        bool stays;
    };
    auto const unchanged = [](engine_state::EngineState&) {};
    std::vector<Case> const cases{
        {"another chat", unchanged, "t-2", "accept", "stale_approval", true},
        {"unknown decision", unchanged, "t-1", "maybe", "approval_denied", true},
        {"turn being stopped",
         [](auto& state) {
             state.operations.at("op-1").state = engine_state::TurnState::interrupting;
             state.operations.at("op-1").stop_requested = true;
         },
         "t-1", "accept", "stale_approval", false},
        {"engine restarted", [](auto& state) { state.connection = engine_state::ConnectionId::fresh(); }, "t-1",
         "accept", "stale_approval", false},
        {"sign-in lost", [](auto& state) { state.signed_in = false; }, "t-1", "accept", "stale_approval", false},
    };
    for (auto const& c : cases) {
        auto const live = harness->operations().connection();
        c.change(*harness->operations().lock());
        auto const refused = answer(c.thread_id, c.decision);
        EXPECT_TRUE(is_error(refused, c.code, 409,
                             c.code == "stale_approval" ? std::string(kStaleMessage)
                                                        : std::string(kGenericErrorMessage)))
            << c.name;
        EXPECT_EQ(pending(), c.stays) << c.name;
        harness->operations().lock()->connection = live;
        seed_live_turn();
    }
    EXPECT_TRUE(is_error(answer("t-1", "accept", "r-unknown"), "stale_approval", 409, kStaleMessage));
    EXPECT_TRUE(engine_answers().empty());

    // After all those refusals the request is still answered by its own chat.
    ZOLK_ASSERT_OK(answer("t-1", "accept"));
    EXPECT_EQ(engine_answers(), std::vector<std::string>{R"({"id":7,"result":{"decision":"accept"}})"});
}

// Nothing of a failed write reached the engine: while the connection and the turn are live, the person may answer
// again. Once the connection is gone, the request goes with it.
TEST_F(ApprovalAnswers, AFailedWriteOnTheLiveConnectionLeavesTheRequestPending)
{
    // The engine exits; once its waiting request ended, the connection was detached and its input is closed.
    EXPECT_TRUE(zolk::testing::is_error_code(run(engine_request(*harness, "thread/list", Json::object())),
                                             "disconnected"));
    ASSERT_TRUE(run(harness->connection().wait_for_process_end(std::chrono::seconds(20))));

    // The state still names that connection as the live one.
    seed_live_turn();
    EXPECT_TRUE(is_error(answer("t-1", "accept"), "io_error", 500, std::string(kIoErrorMessage)));
    ASSERT_TRUE(pending());
    auto const kept = harness->operations().lock()->pending_approvals.at("r-1");
    EXPECT_EQ(kept.turn_id, "u-1");
    EXPECT_TRUE(json_strict_equal(kept.id, Json(7)));

    // The engine stopped: no writer is left, and the request is gone with the connection.
    run(stop_engine(*harness));
    seed_live_turn();
    EXPECT_TRUE(zolk::testing::is_error_code(answer("t-1", "accept"), "disconnected"));
    EXPECT_FALSE(pending());
}

}  // namespace
}  // namespace zolk::harness
