#include "service/engine/turn_interrupts.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "async/async_mutex.hpp"
#include "chat_turn_fixture.hpp"
#include "engine_state/operation.hpp"
#include "harness/connection/connect_engine.hpp"
#include "harness/connection/engine_stop.hpp"
#include "harness/settle_fixture.hpp"
#include "harness/turns/turn_state.hpp"
#include "service/dispatch/action_dispatcher.hpp"
#include "service/sync/action_reconciliation.hpp"
#include "subagent_callbacks/subagent_callback_store.hpp"

namespace zolk::service {
namespace {

namespace asio = boost::asio;
namespace step = zolk::testing::fake_step;
using engine_state::Operation;
using zolk::testing::is_error;
using zolk::testing::is_error_code;
using engine_state::TurnState;

constexpr std::string_view kChatStop = "/api/v2/chats/c1/interrupt";

Json thread_with_turn(std::string const& status)
{
    Json turn = {{"id", "u1"}, {"status", status}, {"items", Json::array()}};
    return Json{{"thread", {{"id", "t1"}, {"turns", Json::array({turn})}}}};
}

// A service over a connected fake engine; chat c1 runs on thread t1, whose turn u1 belongs to operation op-1.
class TurnInterrupts : public testing::ChatTurnFixture {
protected:
    void SetUp() override
    {
        ChatTurnFixture::SetUp();
        add_action("op-1", "c1", "u1", "running", 100);
    }

    // The children whose callbacks still wait, in order.
    std::vector<std::string> pending_children()
    {
        std::vector<std::string> children;
        for (auto const& callback :
             ZOLK_ASSERT_OK(subagent_callbacks::pending_subagent_callbacks(service->subagent_callbacks())))
            children.push_back(callback.child);
        std::ranges::sort(children);
        return children;
    }

    Json subagent(std::string const& id) { return subagents::subagent_to_json(harness->threads().subagent(id).value()); }

    // Waits (up to 20 s) for the engine to have received `count` interrupts.
    std::vector<Json> interrupts(std::size_t count) { return wait_sent("turn/interrupt", count); }
};

TEST_F(TurnInterrupts, StoppingARunningTurnAlsoStopsTheSubagentsUnderItAndTheTurnsItDelegated)
{
    scenario.on("turn/interrupt", {step::reply(Json::object())})
        .on("thread/read", {step::reply(thread_with_turn("interrupted"))});
    connect();
    add_operation("op-1", "t1", "u1", TurnState::in_progress);
    add_subagent("sub-1", "t1", "working");
    add_subagent("sub-2", "t1", "idle");
    add_subagent("sub-3", "t9", "working");
    // op-1 delegated op-d to chat c2, which is still running its turn.
    add_action("op-d", "c2", "u2", "running", 101);
    exec("INSERT INTO zolk_chat_deliveries(operation_id,parent_chat,parent_operation,root_operation,depth) "
         "VALUES('op-d','c1','op-1','op-1',1)");
    add_operation("op-d", "t2", "u2", TurnState::in_progress);
    record_callback("t1", "sub-2");
    record_callback("t2", "sub-4");

    Json const body = {{"operation_id", "op-1"}, {"turn_id", "u1"}};
    auto const record = ZOLK_ASSERT_OK(dispatch(kChatStop, body));
    EXPECT_EQ(record.at("id"), "c1");
    EXPECT_EQ(record.at("stop_requested"), true);
    EXPECT_EQ(record.at("stop_confirmed"), false);
    EXPECT_EQ(record.at("stop_operation_id"), "op-1");
    EXPECT_EQ(record.at("stop_turn_id"), "u1");
    EXPECT_EQ(action_status("op-1"), "stopping");
    EXPECT_EQ(pending_children(), std::vector<std::string>{"sub-4"});

    auto const asked = interrupts(3);
    auto const asked_for = [&](std::string const& thread, std::string const& turn) {
        return std::ranges::count(asked, Json{{"threadId", thread}, {"turnId", turn}}) == 1;
    };
    EXPECT_EQ(asked.size(), 3u) << Json(asked).dump();
    EXPECT_TRUE(asked_for("t1", "u1"));
    EXPECT_TRUE(asked_for("sub-1", "s-sub-1"));
    EXPECT_TRUE(asked_for("t2", "u2"));
    EXPECT_EQ(subagent("sub-2").at("status"), "idle");
    EXPECT_EQ(subagent("sub-3").at("status"), "working");

    // The follow-up reads the turn back interrupted; the chat's reconciliation then settles the stored operation.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (harness->operations().lock()->operations.at("op-1").state != TurnState::interrupted &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(harness->operations().lock()->operations.at("op-1").state, TurnState::interrupted);
    EXPECT_TRUE(ZOLK_ASSERT_OK(reconcile_chat_actions(service->store(), *harness, "c1", SettleMissing::No)));
    EXPECT_EQ(action_status("op-1"), "interrupted");
}

TEST_F(TurnInterrupts, RefusesAStopThatDoesNotNameATurnOfTheChat)
{
    scenario.on("turn/interrupt", {step::reply(Json::object())});
    connect();
    add_operation("op-1", "t1", "u1", TurnState::in_progress);
    add_action("op-old", "c1", "u0", "running", 10);
    add_operation("op-old", "t1", "u0", TurnState::in_progress);
    add_action("op-3", "c3", "u3", "running", 100);
    add_action("op-2", "c2", "u2", "running", 100);
    add_operation("op-2", "t2", "u2", TurnState::in_progress);
    for (int i = 0; i < 10; ++i)
        add_action("op-n" + std::to_string(i), "c1", "n" + std::to_string(i), "completed", 200 + i);
    struct Case {
        std::string_view path;
        Json body;
        CoreError error;
    } const cases[] = {
        {kChatStop, {{"operation_id", "op-1"}, {"turn_id", "u9"}}, core_error("stale_turn", kGenericErrorMessage, 409)},
        // Another chat's operation is not this chat's to stop, though its turn runs.
        {kChatStop, {{"operation_id", "op-2"}, {"turn_id", "u2"}}, core_error("stale_turn", kGenericErrorMessage, 409)},
        {"/api/v2/chats/c3/interrupt", {{"operation_id", "op-3"}, {"turn_id", "u3"}},
         core_error("stale_turn", kGenericErrorMessage, 409)},
        {"/api/v2/chats/nada/interrupt", {{"operation_id", "op-1"}, {"turn_id", "u1"}},
         core_error("not_found", "Este chat no existe.", 404)},
        {kChatStop, {{"operation_id", "op-1"}}, core_error("invalid_input", "Falta un campo válido.", 400)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body.dump());
        EXPECT_TRUE(is_error(dispatch(c.path, c.body), c.error.code, c.error.status, c.error.message));
    }
    EXPECT_EQ(harness->operations().lock()->operations.at("op-2").state, TurnState::in_progress);
    EXPECT_TRUE(sent("turn/interrupt").empty());

    // Eleven operations are newer than op-old: it is found by its id all the same, and its running turn stops.
    Json const old_body = {{"operation_id", "op-old"}, {"turn_id", "u0"}};
    EXPECT_EQ(ZOLK_ASSERT_OK(dispatch(kChatStop, old_body)).at("stop_confirmed"), false);
    EXPECT_EQ(harness->operations().lock()->operations.at("op-old").state, TurnState::interrupting);
    EXPECT_EQ(action_status("op-old"), "stopping");
    EXPECT_EQ(compact_json(Json(interrupts(1))), R"([{"threadId":"t1","turnId":"u0"}])");
}

TEST_F(TurnInterrupts, AStopOfATurnThatHasAlreadyEndedIsConfirmedWithoutAskingTheEngine)
{
    struct Case {
        std::string name;
        std::optional<TurnState> harness_state;  // none: the harness no longer knows the turn
        std::string stored_status;
        std::optional<std::string> settled_status;  // none: the stop is refused as stale
    } const cases[] = {
        {"finished in the engine", TurnState::completed, "running", "completed"},
        {"forgotten by the harness", std::nullopt, "running", "interrupted"},
        {"forgotten and already settled", std::nullopt, "completed", std::nullopt},
    };
    connect();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        harness->operations().lock()->operations.clear();
        exec("UPDATE desktop_actions SET status='" + c.stored_status + "',outcome=NULL WHERE id='op-1'");
        if (c.harness_state)
            add_operation("op-1", "t1", "u1", *c.harness_state);
        Json const body = {{"operation_id", "op-1"}, {"turn_id", "u1"}};
        auto answer = dispatch(kChatStop, body);
        if (!c.settled_status) {
            EXPECT_TRUE(is_error(answer, "stale_turn", 409, kGenericErrorMessage));
            continue;
        }
        auto const record = ZOLK_ASSERT_OK(std::move(answer));
        EXPECT_EQ(record.at("stop_confirmed"), true);
        EXPECT_EQ(action_status("op-1"), *c.settled_status);
    }
    EXPECT_TRUE(sent("turn/interrupt").empty());
}

TEST_F(TurnInterrupts, StopsOneSubagentsTurnAndLeavesItUnknownWhenTheEngineRefuses)
{
    scenario.rule({.method = "turn/interrupt", .nth = 2, .then = {step::error(1, "no")}})
        .on("turn/interrupt", {step::reply(Json::object())});
    connect();
    add_subagent("sub-1", "t1", "working");
    add_subagent("sub-2", "t1", "unknown");
    add_subagent("sub-3", "t1", "idle");
    add_subagent("sub-4", "t2", "working");
    record_callback("t1", "sub-1");
    record_callback("t1", "sub-3");

    Json const body = {{"turn_id", "s-sub-1"}};
    auto const answer = ZOLK_ASSERT_OK(dispatch("/api/v2/chats/c1/subagents/sub-1/interrupt", body));
    EXPECT_EQ(compact_json(answer), R"({"resend":false,"stop_confirmed":false,"stop_requested":true})");
    EXPECT_EQ(subagent("sub-1").at("status"), "stopping");
    EXPECT_EQ(subagent("sub-1").at("stop_requested"), true);
    EXPECT_EQ(compact_json(Json(sent("turn/interrupt"))), R"([{"threadId":"sub-1","turnId":"s-sub-1"}])");
    EXPECT_EQ(pending_children(), std::vector<std::string>{"sub-3"});

    // The engine refuses the second interrupt.
    Json const unknown_body = {{"turn_id", "s-sub-2"}};
    EXPECT_FALSE(dispatch("/api/v2/chats/c1/subagents/sub-2/interrupt", unknown_body).has_value());
    EXPECT_EQ(subagent("sub-2").at("status"), "unknown");
    EXPECT_EQ(sent("turn/interrupt").size(), 2u);

    struct Case {
        std::string_view path;
        std::string turn;
        std::string_view code;
    } const cases[] = {
        {"/api/v2/chats/c1/subagents/sub-3/interrupt", "s-sub-3", "stale_turn"},      // idle
        {"/api/v2/chats/c1/subagents/sub-4/interrupt", "s-sub-4", "stale_turn"},      // another chat's
        {"/api/v2/chats/c1/subagents/sub-1/interrupt", "s-otra", "stale_turn"},       // not its turn
        {"/api/v2/chats/c3/subagents/sub-1/interrupt", "s-sub-1", "thread_denied"},  // a chat without thread
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.turn);
        Json const case_body = {{"turn_id", c.turn}};
        EXPECT_TRUE(is_error_code(dispatch(c.path, case_body), c.code));
    }
    EXPECT_EQ(subagent("sub-3").at("status"), "idle");
    EXPECT_EQ(sent("turn/interrupt").size(), 2u);
}

}  // namespace
}  // namespace zolk::service
