#include "harness/turns/steer_interrupt.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/uuid.hpp"
#include "harness/turns/restart_settlement.hpp"
#include "harness/turns/turn_state.hpp"
#include "settle_fixture.hpp"

namespace zolk::harness {
namespace {

namespace step = zolk::testing::fake_step;

using engine_state::Operation;
using engine_state::TurnState;
using zolk::testing::is_error;

constexpr std::string_view kInvalid = "Mensaje o identidad de envío inválidos.";

Json text_item(std::string text) { return Json{{"type", "text"}, {"text", std::move(text)}}; }

Json thread_with_turn(std::string const& status)
{
    return Json{{"thread", {{"id", "t1"}, {"turns", Json::array({{{"id", "u1"}, {"status", status}, {"items", Json::array()}}})}}}};
}

struct SteerInterrupt : testing::SettleFixture {
    // A connected engine with turn u1 running on thread t1.
    void start()
    {
        create(testing::settle_settings());
        add_thread("t1");
        connect();
        add_operation(Operation{.key = "op-1", .thread_id = "t1", .turn_id = "u1", .state = TurnState::in_progress});
    }
    Result<Json> steer(std::vector<Json> input, std::string id, std::optional<std::string> origin = std::nullopt)
    {
        return run(steer_turn(harness, "t1", std::move(input), std::move(id), std::move(origin)));
    }
};

TEST_F(SteerInterrupt, ASteerIsSentOnceForItsClientMessageId)
{
    scenario.on("turn/steer", {step::reply(Json::object())});
    start();
    std::string const id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    std::vector<Json> const input{text_item("más corto"), Json{{"type", "localImage"}, {"path", "/tmp/a.png"}}};

    EXPECT_EQ(compact_json(ZOLK_ASSERT_OK(steer(input, id, "remoto:telefono"))), R"({"turnId":"u1"})");
    EXPECT_EQ(compact_json(ZOLK_ASSERT_OK(steer(input, id))), R"({"duplicate":true,"turnId":"u1"})");
    auto const steers = sent("turn/steer");
    ASSERT_EQ(steers.size(), 1u);
    EXPECT_EQ(compact_json(steers[0]),
              R"j({"additionalContext":{"zolk_origin":{"kind":"application","value":"Desde Remoto (teléfono)"}},)j"
              R"j("clientUserMessageId":"0f8fad5b-d9cb-469f-a165-70867728950e","expectedTurnId":"u1",)j"
              R"j("input":[{"text":"más corto","type":"text"},{"path":"/tmp/a.png","type":"localImage"}],)j"
              R"j("threadId":"t1"})j");
    // A steer creates no operation and changes the running one in nothing.
    EXPECT_EQ(harness->operations().lock()->operations.size(), 1u);
    EXPECT_EQ(operation("op-1").state, TurnState::in_progress);

    // Once the turn has ended the same id answers no_active_turn, not the duplicate answer.
    harness->operations().lock()->operations.at("op-1").state = TurnState::completed;
    EXPECT_TRUE(is_error(steer(input, id), "no_active_turn", 409, kGenericErrorMessage));
}

TEST_F(SteerInterrupt, SteerInputIsCheckedBeforeAnythingIsSent)
{
    scenario.on("turn/steer", {step::reply(nullptr)});
    start();
    std::string const just_fits = std::string(50'000, 'a');
    std::string const half = std::string(49'999, 'b');
    struct Case {
        char const* name;
        std::vector<Json> input;
        std::string id;  // empty: a fresh one
        bool accepted;
    };
    std::vector<Case> const cases{
        {"image only", {Json{{"type", "localImage"}, {"path", "/tmp/a.png"}}}, "", true},
        {"blank text", {text_item(" \n\t ")}, "", false},
        {"text that is no string", {Json{{"type", "text"}, {"text", 7}}, Json{{"text", Json::object()}}, Json(3)}, "",
         false},
        {"exactly 100000 bytes with the line feed", {text_item(just_fits), text_item(half)}, "", true},
        {"100001 bytes", {text_item(just_fits), text_item(half + "c")}, "", false},
        {"32 hex digits", {text_item("x")}, "0f8fad5bd9cb469fa16570867728950e", true},
        {"braces", {text_item("x")}, "{1f8fad5b-d9cb-469f-a165-70867728950e}", true},
        {"urn", {text_item("x")}, "urn:uuid:2f8fad5b-d9cb-469f-a165-70867728950e", true},
        {"no uuid", {text_item("x")}, "mensaje-1", false},
    };
    std::size_t expected_sent = 0;
    for (auto const& c : cases) {
        auto const result = steer(c.input, c.id.empty() ? new_uuid_v4() : c.id);
        if (c.accepted) {
            ++expected_sent;
            // The engine answered null: the caller still learns the turn.
            EXPECT_EQ(result.has_value() ? compact_json(*result) : "", R"({"turnId":"u1"})") << c.name;
        } else {
            EXPECT_TRUE(is_error(result, "invalid_input", 400, kInvalid)) << c.name;
        }
        EXPECT_EQ(sent("turn/steer").size(), expected_sent) << c.name;
    }
}

TEST_F(SteerInterrupt, AFailedSteerForgetsItsIdAndTheIdSetForgetsOnlyItsOldestPastItsBound)
{
    scenario.rule({.method = "turn/steer", .nth = 1, .then = {step::error(1, "expected_turn_mismatch")}})
        .on("turn/steer", {step::reply(Json{{"turnId", "u1"}, {"accepted", true}})});
    start();
    std::string const id = new_uuid_v4();
    EXPECT_TRUE(is_error(steer({text_item("a")}, id), "expected_turn_mismatch", 409, "El turno de este chat ya terminó."));
    EXPECT_EQ(compact_json(ZOLK_ASSERT_OK(steer({text_item("a")}, id))), R"({"accepted":true,"turnId":"u1"})");
    EXPECT_EQ(sent("turn/steer").size(), 2u);

    // A full set: `oldest` is the first remembered id, `recent` the newest but one. One more new id forgets the
    // oldest alone, so a retry of a recent id is still not sent twice.
    std::string const oldest = new_uuid_v4();
    std::string const recent = new_uuid_v4();
    {
        auto& records = harness->turn_records();
        records.forget_steer_id(id);  // the set held only the accepted steer's id
        records.remember_steer_id(oldest, kMaxSteerMessageIds);
        while (records.steer_id_count() < kMaxSteerMessageIds - 1)
            records.remember_steer_id(new_uuid_v4(), kMaxSteerMessageIds);
        records.remember_steer_id(recent, kMaxSteerMessageIds);
    }
    ZOLK_ASSERT_OK(steer({text_item("b")}, new_uuid_v4()));
    EXPECT_EQ(harness->turn_records().steer_id_count(), kMaxSteerMessageIds);
    EXPECT_TRUE(ZOLK_ASSERT_OK(steer({text_item("c")}, recent)).contains("duplicate"));
    EXPECT_EQ(sent("turn/steer").size(), 3u);
    // The forgotten oldest id counts as new again.
    EXPECT_FALSE(ZOLK_ASSERT_OK(steer({text_item("a")}, oldest)).contains("duplicate"));
    EXPECT_EQ(sent("turn/steer").size(), 4u);
}

TEST_F(SteerInterrupt, InterruptMarksTheTurnAndAsksTheEngineOnce)
{
    scenario.on("turn/interrupt", {step::reply(Json{{"ok", true}})});
    start();
    EXPECT_EQ(compact_json(ZOLK_ASSERT_OK(run(interrupt_turn(harness, "t1", "u1")))), R"({"ok":true})");
    EXPECT_EQ(operation("op-1").state, TurnState::interrupting);
    EXPECT_TRUE(operation("op-1").stop_requested);
    EXPECT_EQ(active_turn_id(*harness, "t1"), std::nullopt);

    // Already being interrupted, or ended: no request.
    EXPECT_EQ(compact_json(ZOLK_ASSERT_OK(run(interrupt_turn(harness, "t1", "u1")))), "{}");
    harness->operations().lock()->operations.at("op-1").state = TurnState::completed;
    EXPECT_EQ(compact_json(ZOLK_ASSERT_OK(run(interrupt_turn(harness, "t1", "u1")))), "{}");
    EXPECT_EQ(compact_json(Json(sent("turn/interrupt"))), R"([{"threadId":"t1","turnId":"u1"}])");

    // A turn still waiting to be confirmed cannot be interrupted.
    harness->operations().lock()->operations.at("op-1").state = TurnState::uncertain;
    EXPECT_TRUE(is_error(run(interrupt_turn(harness, "t1", "u1")), "stale_turn", 409, kGenericErrorMessage));
}

TEST_F(SteerInterrupt, TheFollowUpSettlesUntilTheEngineEndsTheTurnAtMostThreeTimes)
{
    // The engine shows the turn running on the first read and interrupted from then on.
    scenario.on("turn/interrupt", {step::reply(Json::object())})
        .rule({.method = "thread/read", .nth = 1, .then = {step::reply(thread_with_turn("inProgress"))}})
        .on("thread/read", {step::reply(thread_with_turn("interrupted"))});
    start();
    auto const mark = ZOLK_ASSERT_OK(mark_turn_interrupting(*harness, "t1", "u1"));
    ASSERT_TRUE(mark.newly_marked);
    run(settle_interrupted_turn("t1", "u1", harness, mark.generation));
    EXPECT_EQ(sent("turn/interrupt").size(), 1u);
    EXPECT_EQ(sent("thread/read").size(), 2u);
    EXPECT_EQ(operation("op-1").state, TurnState::interrupted);

    // A turn the engine keeps running ends the follow-up after the third pass.
    add_operation(Operation{.key = "op-2", .thread_id = "t1", .turn_id = "u2", .state = TurnState::in_progress});
    auto const second = ZOLK_ASSERT_OK(mark_turn_interrupting(*harness, "t1", "u2"));
    run(settle_interrupted_turn("t1", "u2", harness, second.generation));
    EXPECT_EQ(sent("thread/read").size(), 5u);
    EXPECT_EQ(operation("op-2").state, TurnState::interrupting);

    // After a reconnection the follow-up of an older mark sends nothing.
    run(settle_interrupted_turn("t1", "u2", harness, engine_state::ConnectionId::fresh()));
    EXPECT_EQ(sent("turn/interrupt").size(), 2u);
    EXPECT_EQ(sent("thread/read").size(), 5u);
}

TEST_F(SteerInterrupt, TheDetachedFollowUpRunsOnTheHarnessExecutor)
{
    scenario.on("turn/interrupt", {step::reply(Json::object())})
        .on("thread/read", {step::reply(thread_with_turn("interrupted"))});
    start();
    auto const mark = ZOLK_ASSERT_OK(mark_turn_interrupting(*harness, "t1", "u1"));
    interrupt_and_settle("t1", "u1", harness, mark.generation);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!turn_is_settled(*harness, "t1", "u1") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(turn_is_settled(*harness, "t1", "u1"));
    EXPECT_EQ(sent("turn/interrupt").size(), 1u);
}

}  // namespace
}  // namespace zolk::harness
