#include "service/sync/restart_reconciliation.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_store/chats.hpp"
#include "harness/turns/restart_settlement.hpp"
#include "harness/turns/turn_state.hpp"
#include "store_harness_fixture.hpp"

namespace zolk::service {
namespace {

namespace step = zolk::testing::fake_step;

using engine_state::Operation;
using engine_state::TurnState;
using zolk::testing::is_error;

Json engine_turn(std::string const& id, Json status) { return Json{{"id", id}, {"status", std::move(status)}}; }

Json thread_answer(std::string const& id, Json turns)
{
    return Json{{"thread", {{"id", id}, {"turns", std::move(turns)}}}};
}

struct RestartReconciliation : testing::StoreHarnessFixture {
    Result<void> reconcile(std::string const& chat_id)
    {
        auto chat = app_store::read_chat(*store, chat_id);
        if (!chat)
            return std::unexpected(chat.error());
        return run(reconcile_chat_turns(*store, harness, std::move(*chat)));
    }

    std::string status_of(std::string const& id)
    {
        return rows("SELECT status FROM desktop_actions WHERE id='" + id + "'");
    }

    std::string turn_cut_rows(std::string const& chat_id)
    {
        return rows("SELECT count(*) AS n FROM desktop_activity WHERE kind='turn_cut' AND chat_id='" + chat_id + "'");
    }

    static std::string status_row(std::string const& status) { return R"([{"status":")" + status + R"("}])"; }
};

TEST_F(RestartReconciliation, CutOperationsAreInterruptedAndSettledOnesTakeTheEngineStatus)
{
    struct Case {
        char const* name;
        Json engine_status;                 // null: the engine lists no turn for the operation
        TurnState recorded = TurnState::in_progress;
        bool cut = true;                    // in the restart's cut keys
        bool terminal_conflict = false;
        bool stop_requested = false;
        TurnState harness_after;
        char const* store_after;
        bool turn_cut_row = false;
    };
    std::vector<Case> const cases{
        {.name = "cut, turn still running", .engine_status = "inProgress", .harness_after = TurnState::interrupted,
         .store_after = "interrupted", .turn_cut_row = true},
        {.name = "cut, turn unknown to the engine", .engine_status = nullptr,
         .harness_after = TurnState::interrupted, .store_after = "interrupted", .turn_cut_row = true},
        {.name = "cut, status naming no variant", .engine_status = "paused", .recorded = TurnState::uncertain,
         .harness_after = TurnState::interrupted, .store_after = "interrupted", .turn_cut_row = true},
        {.name = "cut, turn completed", .engine_status = "completed", .harness_after = TurnState::completed,
         .store_after = "completed"},
        {.name = "cut with a terminal conflict, turn running", .engine_status = "inProgress",
         .terminal_conflict = true, .harness_after = TurnState::in_progress, .store_after = "running"},
        {.name = "not cut, turn failed", .engine_status = Json{{"failed", nullptr}}, .cut = false,
         .harness_after = TurnState::failed, .store_after = "failed"},
        {.name = "not cut, status naming no variant", .engine_status = "paused", .cut = false,
         .harness_after = TurnState::in_progress, .store_after = "running"},
        {.name = "stop asked, turn running", .engine_status = "inProgress", .cut = false, .stop_requested = true,
         .harness_after = TurnState::interrupting, .store_after = "running"},
        {.name = "stop asked while uncertain, turn running", .engine_status = "inProgress",
         .recorded = TurnState::uncertain, .cut = false, .stop_requested = true,
         .harness_after = TurnState::uncertain, .store_after = "running"},
    };
    // One chat and engine thread per case.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto const n = std::to_string(i);
        Json turns = Json::array({engine_turn("u-other", "completed")});
        if (!cases[i].engine_status.is_null())
            turns.push_back(engine_turn("u" + n, cases[i].engine_status));
        add_thread("t" + n);
        scenario.rule({.method = "thread/read", .params = Json{{"threadId", "t" + n}},
                       .then = {step::reply(thread_answer("t" + n, turns))}});
    }
    connect();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto const& c = cases[i];
        auto const n = std::to_string(i);
        std::string const chat = "c" + n;
        add_chat(chat, "t" + n);
        add_action("op" + n, chat, "running", "u" + n);
        add_operation(Operation{.key = "op" + n, .thread_id = "t" + n, .turn_id = "u" + n,
                                .terminal_conflict = c.terminal_conflict, .stop_requested = c.stop_requested,
                                .state = c.recorded});
        if (c.cut)
            harness->operations().lock().cut_operations().insert("op" + n);
    }

    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto const& c = cases[i];
        auto const n = std::to_string(i);
        ZOLK_EXPECT_OK(reconcile("c" + n));
        EXPECT_EQ(operation("op" + n).state, c.harness_after) << c.name;
        EXPECT_EQ(status_of("op" + n), status_row(c.store_after)) << c.name;
        EXPECT_EQ(turn_cut_rows("c" + n), c.turn_cut_row ? R"([{"n":1}])" : R"([{"n":0}])") << c.name;
    }
    EXPECT_EQ(sent("thread/read").front(), (Json{{"threadId", "t0"}, {"includeTurns", true}}));
    // Every key was recorded in the store, so none is cut again.
    EXPECT_TRUE(harness::cut_operation_keys(*harness).empty());
    ZOLK_EXPECT_OK(reconcile("c0"));
    EXPECT_EQ(turn_cut_rows("c0"), R"([{"n":1}])");
}

TEST_F(RestartReconciliation, AnOperationOutsideTheTenNewestIsRecordedByItsId)
{
    add_thread("t1");
    scenario.on("thread/read", {step::reply(thread_answer("t1", Json::array({engine_turn("u-old", "inProgress"),
                                                                             engine_turn("u-done", "completed")})))});
    connect();
    add_chat("c", "t1");
    add_action("old", "c", "running", "u-old", 1);
    add_action("done", "c", "running", "u-done", 2);
    for (int i = 0; i < 10; ++i)
        add_action("new" + std::to_string(i), "c", "completed", "u-new" + std::to_string(i), 10 + i);
    add_operation(Operation{.key = "old", .thread_id = "t1", .turn_id = "u-old", .state = TurnState::in_progress});
    add_operation(Operation{.key = "done", .thread_id = "t1", .turn_id = "u-done", .state = TurnState::in_progress});
    harness->operations().lock().cut_operations().insert("old");

    ZOLK_EXPECT_OK(reconcile("c"));
    EXPECT_EQ(status_of("old"), status_row("interrupted"));
    EXPECT_EQ(status_of("done"), status_row("completed"));
    EXPECT_EQ(turn_cut_rows("c"), R"([{"n":1}])");
}

TEST_F(RestartReconciliation, OperationsOfAnotherChatOrTurnAreNotRecorded)
{
    add_thread("t1");
    scenario.on("thread/read", {step::reply(thread_answer("t1", Json::array({engine_turn("u1", "completed")})))});
    connect();
    add_chat("c", "t1");
    add_chat("other", "t2");
    add_action("foreign", "other", "running", "u-foreign");
    add_action("rebound", "c", "running", "u-stored");
    add_operation(Operation{.key = "foreign", .thread_id = "t1", .state = TurnState::sending});
    add_operation(Operation{.key = "rebound", .thread_id = "t1", .turn_id = "u1", .state = TurnState::in_progress});
    harness->operations().lock().cut_operations().insert("foreign");

    ZOLK_EXPECT_OK(reconcile("c"));
    EXPECT_EQ(status_of("foreign"), status_row("running"));
    EXPECT_EQ(status_of("rebound"), status_row("running"));
    EXPECT_EQ(operation("foreign").state, TurnState::interrupted);
    EXPECT_TRUE(harness::cut_operation_keys(*harness).empty());
}

TEST_F(RestartReconciliation, ACutKeyStaysUntilTheStoreRecordedTheCut)
{
    add_thread("t1");
    scenario.on("thread/read", {step::reply(thread_answer("t1", Json::array({engine_turn("u1", "inProgress")})))});
    connect();
    add_chat("c", "t1");
    add_action("op", "c", "running", "u1");
    add_operation(Operation{.key = "op", .thread_id = "t1", .turn_id = "u1", .state = TurnState::in_progress});
    harness->operations().lock().cut_operations().insert("op");
    exec("CREATE TRIGGER refuse BEFORE UPDATE ON desktop_actions BEGIN SELECT RAISE(ABORT,'refused'); END");

    EXPECT_TRUE(zolk::testing::is_error_code(reconcile("c"), "storage_error"));
    EXPECT_EQ(operation("op").state, TurnState::interrupted);
    EXPECT_EQ(harness::cut_operation_keys(*harness), std::vector<std::string>{"op"});
    EXPECT_EQ(status_of("op"), status_row("running"));

    // The next pass cuts it again and, the store writable, records the cut and releases the key.
    exec("DROP TRIGGER refuse");
    ZOLK_EXPECT_OK(reconcile("c"));
    EXPECT_EQ(status_of("op"), status_row("interrupted"));
    EXPECT_EQ(turn_cut_rows("c"), R"([{"n":1}])");
    EXPECT_TRUE(harness::cut_operation_keys(*harness).empty());
}

TEST_F(RestartReconciliation, AChatWithoutAThreadOnlySettlesForgottenOperations)
{
    add_chat("c", "", "uncertain");
    add_action("forgotten", "c", "running", "u1", 1);
    add_action("recorded", "c", "running", "u2", 2);
    add_operation(Operation{.key = "recorded", .thread_id = "t1", .turn_id = "u2", .state = TurnState::uncertain});
    // The store's open marks what was left running as uncertain and unsettled.
    store.reset();
    store = ZOLK_ASSERT_OK(app_store::open_app_store(core_dir() / "app.sqlite3",
                                                     app_store::AppStoreOptions{.clock = &clock}));
    ASSERT_EQ(status_of("forgotten"), status_row("uncertain"));

    ZOLK_EXPECT_OK(reconcile("c"));
    EXPECT_EQ(status_of("forgotten"), status_row("interrupted"));
    EXPECT_EQ(status_of("recorded"), status_row("uncertain"));
    EXPECT_TRUE(sent("thread/read").empty());
}

TEST_F(RestartReconciliation, EngineRefusalsAreAnsweredAndChangeNothing)
{
    add_thread("t1");
    add_thread("t2");
    scenario.rule({.method = "thread/read", .params = Json{{"threadId", "t1"}},
                   .then = {step::reply(thread_answer("t-other", Json::array()))}})
        .rule({.method = "thread/read", .params = Json{{"threadId", "t2"}},
               .then = {step::reply(Json{{"thread", {{"id", "t2"}}}})}});
    connect();
    struct Case {
        char const* chat;
        char const* thread;
        char const* code;
    };
    for (Case const c : {Case{"c-unknown", "t-unknown", "thread_denied"}, Case{"c1", "t1", "thread_mismatch"},
                         Case{"c2", "t2", "invalid_thread_response"}}) {
        add_chat(c.chat, c.thread);
        add_action(std::string("a-") + c.chat, c.chat, "running", "u");
        EXPECT_TRUE(zolk::testing::is_error_code(reconcile(c.chat), c.code)) << c.code;
        EXPECT_EQ(status_of(std::string("a-") + c.chat), status_row("running")) << c.code;
    }
}

}  // namespace
}  // namespace zolk::service
