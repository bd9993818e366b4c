#include "service/routes/chat_turn_routes.hpp"

#include <chrono>
#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "chat_turn_fixture.hpp"
#include "harness/connection/engine_request.hpp"
#include "service/engine/chat_turn_stop.hpp"

namespace zolk::service {
namespace {

namespace step = zolk::testing::fake_step;
using engine_state::PendingApproval;
using engine_state::TurnState;
using zolk::testing::is_error;
using zolk::testing::is_error_code;

CoreError const kOutsideContract = core_error("invalid_input", "Campos fuera del contrato.", 400);
CoreError const kMissingField = core_error("invalid_input", "Falta un campo válido.", 400);
constexpr std::string_view kStoppingText = "Interrupción solicitada; esperando confirmación";

Json goal(std::string const& chat_id, std::string const& state)
{
    return Json{{"chat_id", chat_id}, {"condition", "Terminar el informe"}, {"state", state},
                {"set_by", "person"}, {"set_at", 1},         {"updated_at", 1},
                {"rounds", 0},        {"stale", 0},          {"turns", Json::array()},
                {"last", nullptr},    {"pause_after_turn", true}, {"judging", "u0"},
                {"notified", nullptr}, {"paused_by", nullptr}, {"history", Json::array()},
                {"waiting", "u0"},    {"waiting_since", 5}};
}

class ChatTurnRoutes : public testing::ChatTurnFixture {
protected:
    std::filesystem::path goals_file() const { return core_dir() / "goals.json"; }

    void write_goals(Json goals)
    {
        std::filesystem::create_directories(core_dir());
        std::ofstream(goals_file()) << Json{{"goals", std::move(goals)},
                                            {"continued", Json::object()},
                                            {"notices", Json::array()},
                                            {"notice_ops", Json::object()},
                                            {"person_cleared", Json::object()}}
                                           .dump(2);
    }

    Json goal_of(std::string const& chat_id)
    {
        std::ifstream in(goals_file());
        auto const document = Json::parse(in);
        for (auto const& entry : document.at("goals"))
            if (entry.at("chat_id") == chat_id)
                return entry;
        return nullptr;
    }

    Result<void> stop(std::string const& chat_id) { return run(interrupt_chat_turn(*service, chat(chat_id))); }

    void seed_pending_approval()
    {
        add_operation("op-1", "t1", "u1", TurnState::in_progress);
        auto state = harness->operations().lock();
        state->pending_approvals.insert_or_assign(
            "r-1", PendingApproval{.thread_id = "t1", .turn_id = "u1", .id = 7, .data = Json::object(),
                                   .connection = state->connection});
    }
};

TEST_F(ChatTurnRoutes, OnlyThePersonAnswersAnApprovalOnTheChatsThread)
{
    connect();
    seed_pending_approval();
    struct Case {
        std::string name;
        std::string chat_id;
        Json body;
        CallerKind caller;
        CoreError error;
    } const cases[] = {
        {"stray member", "c1", {{"request_id", "r-1"}, {"decision", "accept"}, {"x", 1}}, CallerKind::person,
         kOutsideContract},
        {"an agent", "c1", {{"request_id", "r-1"}, {"decision", "accept"}}, CallerKind::agent,
         core_error("consent_required", "Solo la persona responde una aprobación.", 403)},
        {"chat without thread, fields missing", "c3", Json::object(), CallerKind::person,
         core_error("thread_denied", "Esta conversación no pertenece al perfil de Zolk.", 409)},
        {"decision missing", "c1", {{"request_id", "r-1"}}, CallerKind::person, kMissingField},
        {"another thread's request", "c2", {{"request_id", "r-1"}, {"decision", "accept"}}, CallerKind::person,
         core_error("stale_approval", "La solicitud ya no está vigente; no se aplicó ninguna decisión.", 409)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const answer = chat_route(chat_approval_route, c.chat_id, "approval", c.body, c.caller);
        EXPECT_TRUE(is_error(answer, c.error.code, c.error.status, c.error.message));
    }
    EXPECT_TRUE(harness->operations().lock()->pending_approvals.contains("r-1"));

    Json const body = {{"request_id", "r-1"}, {"decision", "accept"}};
    EXPECT_EQ(ZOLK_ASSERT_OK(chat_route(chat_approval_route, "c1", "approval", body)), (Json{{"applied", true}}));
    EXPECT_FALSE(harness->operations().lock()->pending_approvals.contains("r-1"));
    (void)run(harness::engine_request(*harness, "skills/list", Json::object()));  // every earlier line has arrived
    auto const lines = scenario.recorded_lines();
    EXPECT_EQ(std::ranges::count(lines, std::string(R"({"id":7,"result":{"decision":"accept"}})")), 1);
}

TEST_F(ChatTurnRoutes, ReconcilingSettlesTheTurnTheEngineFinishedAndAnswersTheLiveChat)
{
    Json const turns = Json::array({Json{{"id", "u1"}, {"status", "completed"}}});
    scenario.on("thread/read", {step::reply(Json{{"thread", {{"id", "t1"}, {"turns", turns}}}})});
    connect();
    add_action("op-1", "c1", "u1", "running", 100);
    add_operation("op-1", "t1", "u1", TurnState::in_progress);

    Json const stray = {{"x", 1}};
    EXPECT_TRUE(is_error(chat_route(chat_reconcile_route, "c1", "reconcile", stray), kOutsideContract.code,
                         kOutsideContract.status, kOutsideContract.message));
    EXPECT_TRUE(sent("thread/read").empty());

    auto const record = ZOLK_ASSERT_OK(chat_route(chat_reconcile_route, "c1", "reconcile", Json::object()));
    EXPECT_EQ(record.at("id"), "c1");
    EXPECT_TRUE(record.contains("pending_approvals"));
    EXPECT_EQ(action_status("op-1"), "completed");
    EXPECT_EQ(operation_state("op-1"), TurnState::completed);
}

TEST_F(ChatTurnRoutes, InterruptingARunningTurnStopsWhatItHandedOnAndWaitsForTheEngine)
{
    scenario.on("turn/interrupt", {step::reply(Json::object())});
    connect();
    write_goals(Json::array({goal("c1", "active"), goal("c2", "active")}));
    add_action("op-1", "c1", "u1", "running", 100);
    add_operation("op-1", "t1", "u1", TurnState::in_progress);
    add_subagent("sub-1", "t1", "working");
    record_callback("t1", "sub-2");
    // op-1 delivered op-d to c2, whose turn still runs, and op-e to c2 earlier, whose turn already ended.
    add_action("op-d", "c2", "u2", "running", 101);
    add_action("op-e", "c2", "u3", "completed", 90);
    exec("INSERT INTO zolk_chat_deliveries(operation_id,parent_chat,parent_operation,root_operation,depth) "
         "VALUES('op-d','c1','op-1','op-1',1),('op-e','c1','op-1','op-1',1)");
    add_operation("op-d", "t2", "u2", TurnState::in_progress);
    add_operation("op-e", "t2", "u3", TurnState::completed);

    Json const stray = {{"operation", "op-1"}};
    EXPECT_TRUE(is_error(chat_route(chat_interrupt_route, "c1", "interrupt", stray), kOutsideContract.code,
                         kOutsideContract.status, kOutsideContract.message));

    auto const record = ZOLK_ASSERT_OK(chat_route(chat_interrupt_route, "c1", "interrupt", Json::object()));
    EXPECT_EQ(record.at("id"), "c1");
    EXPECT_EQ(operation_state("op-1"), TurnState::interrupting);
    EXPECT_EQ(operation_state("op-d"), TurnState::interrupting);
    EXPECT_EQ(operation_state("op-e"), TurnState::completed);
    // The chat's operation ends only when the engine reports the end of the turn.
    EXPECT_EQ(action_status("op-1"), "running");
    EXPECT_EQ(activity("c1", "stopping"), std::vector<std::string>{std::string(kStoppingText) + "|u1"});
    EXPECT_EQ(pending_callbacks(), 0u);

    auto const asked = wait_sent("turn/interrupt", 3);
    ASSERT_EQ(asked.size(), 3u) << Json(asked).dump();
    EXPECT_EQ(asked[0], (Json{{"threadId", "t1"}, {"turnId", "u1"}}));
    EXPECT_EQ(std::ranges::count(asked, Json{{"threadId", "t2"}, {"turnId", "u2"}}), 1);
    EXPECT_EQ(std::ranges::count(asked, Json{{"threadId", "sub-1"}, {"turnId", "s-sub-1"}}), 1);

    // The stopped chat's goal rests, paused by the person; another chat's goal goes on.
    auto const paused = goal_of("c1");
    EXPECT_EQ(paused.at("state"), "paused_stop");
    EXPECT_EQ(paused.at("paused_by"), "person");
    EXPECT_EQ(paused.at("pause_after_turn"), false);
    EXPECT_TRUE(paused.at("judging").is_null());
    EXPECT_FALSE(paused.contains("waiting"));
    EXPECT_FALSE(paused.contains("waiting_since"));
    EXPECT_EQ(goal_of("c2").at("state"), "active");

    // A second stop of the same turn asks the engine nothing more but says again that the stop waits.
    ZOLK_ASSERT_OK(chat_route(chat_interrupt_route, "c1", "interrupt", Json::object()));
    EXPECT_EQ(activity("c1", "stopping").size(), 2u);
    EXPECT_EQ(std::ranges::count(sent("turn/interrupt"), Json{{"threadId", "t1"}, {"turnId", "u1"}}), 1);
}

TEST_F(ChatTurnRoutes, InterruptPicksTheNewestRunningTurnAndSettlesTurnsAlreadyOver)
{
    struct Case {
        std::string name;
        std::vector<std::tuple<std::string, std::string, std::string>> actions;  // id, turn ("" none), status
        std::optional<TurnState> harness_state;  // of the first action's operation; none: unknown to the harness
        bool threadless = false;
        std::optional<std::string> error;        // none: success
        std::string asked_turn;                  // the turn the engine is asked to stop ("" none)
        std::string settled_status;              // of the first action afterwards
        std::size_t stopping_rows = 0;
    };
    std::vector<Case> const cases{
        {.name = "nothing runs", .actions = {{"a", "u1", "completed"}}, .harness_state = TurnState::completed,
         .error = "stale_turn", .settled_status = "completed"},
        {.name = "two running, the newer is taken", .actions = {{"a", "u2", "running"}, {"b", "u1", "running"}},
         .harness_state = TurnState::in_progress, .asked_turn = "u2", .settled_status = "running",
         .stopping_rows = 1},
        {.name = "newest without a turn is passed over", .actions = {{"a", "", "running"}, {"b", "u1", "running"}},
         .harness_state = TurnState::in_progress, .asked_turn = "u1", .settled_status = "running", .stopping_rows = 1},
        {.name = "chat without a thread", .actions = {{"a", "u1", "running"}}, .harness_state = std::nullopt,
         .threadless = true, .error = "stale_turn", .settled_status = "running"},
        {.name = "turn already over", .actions = {{"a", "u1", "running"}}, .harness_state = TurnState::completed,
         .settled_status = "completed"},
        {.name = "turn forgotten by the harness", .actions = {{"a", "u1", "running"}},
         .harness_state = std::nullopt, .settled_status = "interrupted"},
        {.name = "engine says the turn ended", .actions = {{"a", "u1", "running"}},
         .harness_state = TurnState::in_progress, .error = "no_active_turn", .asked_turn = "u1",
         .settled_status = "running"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto const n = std::to_string(i);
        scenario.rule({.method = "turn/interrupt",
                       .params = Json{{"threadId", "tk" + n}},
                       .then = {cases[i].error == "no_active_turn"
                                    ? step::error(-32600, "no_active_turn")
                                    : step::reply(Json::object())}});
    }
    connect();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto const& c = cases[i];
        SCOPED_TRACE(c.name);
        auto const n = std::to_string(i);
        std::string const chat_id = "k" + n;
        std::string const thread = "tk" + n;
        exec("INSERT INTO desktop_chats(id,name,state,thread_id,created_at,updated_at) VALUES('" + chat_id +
             "','K','working'," + (c.threadless ? std::string("NULL") : "'" + thread + "'") + ",1,1)");
        int created = 100;
        for (auto const& [id, turn, status] : c.actions) {
            add_action(id + n, chat_id, turn, status, created--);
            if (!turn.empty() && c.harness_state && status == "running")
                add_operation(id + n, thread, turn, *c.harness_state);
        }
        if (c.harness_state && std::get<2>(c.actions.front()) != "running")
            add_operation(std::get<0>(c.actions.front()) + n, thread, std::get<1>(c.actions.front()),
                          *c.harness_state);
        auto const before = sent("turn/interrupt").size();

        auto const stopped = stop(chat_id);
        if (c.error)
            EXPECT_TRUE(is_error_code(stopped, *c.error));
        else
            ZOLK_EXPECT_OK(stopped);
        auto const asked = sent("turn/interrupt");
        if (c.asked_turn.empty()) {
            EXPECT_EQ(asked.size(), before);
        } else {
            ASSERT_EQ(asked.size(), before + 1);
            EXPECT_EQ(asked.back(), (Json{{"threadId", thread}, {"turnId", c.asked_turn}}));
        }
        EXPECT_EQ(action_status(std::get<0>(c.actions.front()) + n), c.settled_status);
        EXPECT_EQ(activity(chat_id, "stopping").size(), c.stopping_rows);
    }
}

TEST_F(ChatTurnRoutes, ARefusedStopStillPausesTheGoal)
{
    write_goals(Json::array({goal("c1", "active"), goal("c2", "met")}));
    EXPECT_TRUE(is_error(stop("c1"), "stale_turn", 409, kGenericErrorMessage));
    EXPECT_EQ(goal_of("c1").at("state"), "paused_stop");
    // A goal that was met stays met.
    EXPECT_TRUE(is_error_code(stop("c2"), "stale_turn"));
    EXPECT_EQ(goal_of("c2").at("state"), "met");
}

TEST_F(ChatTurnRoutes, TheDeliverablesAreThePersonsToAskFor)
{
    struct Case {
        Json body;
        CallerKind caller;
        CoreError error;
    } const cases[] = {
        {{{"turn_id", "u1"}}, CallerKind::agent, core_error("not_found", "Acción desconocida.", 404)},
        {Json::object(), CallerKind::person, kMissingField},
        {{{"turn_id", "u1"}, {"x", 1}}, CallerKind::person, kOutsideContract},
        {{{"turn_id", 1}}, CallerKind::person, kMissingField},
        {{{"turn_id", "u1"}}, CallerKind::person,
         core_error("not_available", "Esta acción todavía no está implementada.", 503)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.body.dump());
        auto const answer = route(chat_artifacts_route, "/api/v2/chats/nada/artifacts", c.body, c.caller);
        EXPECT_TRUE(is_error(answer, c.error.code, c.error.status, c.error.message));
    }
}

TEST_F(ChatTurnRoutes, ARepeatedStopOfARunningTurnAsksTheEngineOnce)
{
    scenario.on("turn/interrupt", {step::reply(Json::object())});
    connect();
    add_action("op-1", "c1", "u1", "running", 100);
    add_operation("op-1", "t1", "u1", TurnState::in_progress);
    Json const body = {{"operation_id", "op-1"}, {"turn_id", "u1"}};
    for (int i = 0; i < 2; ++i) {
        auto const record = ZOLK_ASSERT_OK(dispatch("/api/v2/chats/c1/interrupt", body));
        EXPECT_EQ(record.at("stop_confirmed"), false);
    }
    EXPECT_EQ(action_status("op-1"), "stopping");
    EXPECT_EQ(wait_sent("turn/interrupt", 1).size(), 1u);
}

// An engine that takes its time to answer the stop.
class SlowEngineStop : public ChatTurnRoutes {
protected:
    harness::HarnessSettings settings() const override
    {
        auto slow = harness::testing::settle_settings();
        slow.request_timeout = std::chrono::seconds(30);
        return slow;
    }
};

TEST_F(SlowEngineStop, TheIntroductionGivesUpOnAStopAfterFiveSeconds)
{
    scenario.on("turn/interrupt", {});  // never answered
    connect();
    add_action("op-1", "c1", "u1", "running", 100);
    add_operation("op-1", "t1", "u1", TurnState::in_progress);
    record_callback("t1", "sub-2");

    auto const started = std::chrono::steady_clock::now();
    auto const outcome = run(interrupt_chat_turn_within(*service, chat("c1")));
    auto const waited = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(outcome.has_value());
    EXPECT_GE(waited, kIntroductionStopLimit);
    EXPECT_LT(waited, std::chrono::seconds(25)) << "the stop was dropped where it waited, not at the engine's timeout";

    // What was done stays done; what came after the engine's answer never happens.
    EXPECT_EQ(operation_state("op-1"), TurnState::interrupting);
    EXPECT_EQ(sent("turn/interrupt").size(), 1u);
    EXPECT_TRUE(activity("c1", "stopping").empty());
    EXPECT_EQ(pending_callbacks(), 1u);
}

}  // namespace
}  // namespace zolk::service
