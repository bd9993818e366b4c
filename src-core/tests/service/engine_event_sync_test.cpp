#include "service/sync/engine_event_sync.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app_store/rows.hpp"
#include "app_store/turn_binding.hpp"
#include "engine_state/operation.hpp"
#include "harness/connection/connect_engine.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/connection/engine_stop.hpp"
#include "harness/journal/event_log.hpp"
#include "service/sync/engine_sync_state.hpp"
#include "service_fixture.hpp"
#include "sqlite/database.hpp"

namespace zolk::service {
namespace {

using zolk::testing::fake_step::notify;
using zolk::testing::fake_step::reply;

// A goal turn's id as the engine gives it.
constexpr char const* kGoalTurn = "0f8fad5b-d9cb-469f-a165-70867728950e";

class EngineEventSync : public testing::ServiceFixture {
protected:
    void SetUp() override
    {
        auto settings = harness::testing::fast_settings();
        settings.request_timeout = std::chrono::milliseconds(5'000);
        create(settings);
        service = ZOLK_ASSERT_OK(open());
    }

    void TearDown() override
    {
        if (connected)
            run(harness::stop_engine(*harness));
    }

    void exec(std::string const& sql)
    {
        auto lock = ZOLK_ASSERT_OK(service->store().lock());
        ZOLK_ASSERT_OK(lock->exec(sql));
    }

    // Every row of the query as compact JSON.
    std::string rows(std::string const& sql)
    {
        auto lock = ZOLK_ASSERT_OK(service->store().lock());
        return compact_json(ZOLK_ASSERT_OK(app_store::query_json(lock.db(), sql)));
    }

    // Everything a sync writes, for comparing two moments.
    std::string written()
    {
        return rows("SELECT id,status,turn_id,outcome,updated_at FROM desktop_actions ORDER BY id") +
               rows("SELECT chat_id,body,item_id,turn_id FROM desktop_messages ORDER BY chat_id,item_id") +
               rows("SELECT seq,chat_id,kind,text,source_event_id FROM desktop_activity ORDER BY seq") +
               rows("SELECT id,chat_id FROM desktop_applied_engine_events ORDER BY id");
    }

    void add_chat(std::string const& id, std::string const& thread_id)
    {
        exec("INSERT INTO desktop_chats(id,name,state,thread_id,created_at,updated_at) VALUES('" + id +
             "','Chat','working','" + thread_id + "',1,1)");
    }

    // An operation of the chat, waiting for its turn; bound to `turn_id` unless that is empty.
    void add_action(std::string const& id, std::string const& chat_id, std::string const& turn_id)
    {
        std::string const turn = turn_id.empty() ? "NULL" : "'" + turn_id + "'";
        exec("INSERT INTO desktop_actions(id,chat_id,kind,payload_hash,status,turn_id,created_at,updated_at) VALUES('" +
             id + "','" + chat_id + "','turn','h','sent'," + turn + ",1,1)");
    }

    // Records an engine event as the dispatcher does; answers its id.
    std::uint64_t record(std::string_view method, std::string_view thread_id, std::string turn_id, Json data)
    {
        auto const generation = harness->operations().connection();
        Json const event = harness::record_harness_event(
            *harness,
            {.method = method, .thread_id = thread_id, .turn_id = std::move(turn_id), .data = std::move(data),
             .generation = generation});
        return event["id"].get<std::uint64_t>();
    }

    // Puts an event into the log as it stands, for the events the dispatcher never makes.
    void inject(Json event)
    {
        auto log = harness->events().snapshot();
        log.push_back(std::move(event));
        harness->events().restore(std::move(log), harness->events().next_id());
    }

    Result<void> sync() { return sync_engine_events(*service); }

    std::string ledger() { return rows("SELECT id,chat_id FROM desktop_applied_engine_events ORDER BY id"); }

    static std::string ledger_of(std::vector<std::uint64_t> const& ids, std::string const& chat_id)
    {
        Json rows = Json::array();
        for (auto const id : ids)
            rows.push_back(Json{{"chat_id", chat_id}, {"id", id}});
        return compact_json(rows);
    }

    std::size_t count_in_log(std::string_view text)
    {
        auto const log = debug_log_text();
        std::size_t count = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
            ++count;
        return count;
    }

    std::shared_ptr<Service> service;
    bool connected = false;
};

TEST_F(EngineEventSync, FoldsATurnStreamedByTheEngineIntoTheStoreExactlyOnce)
{
    add_chat("chat-1", "thread-1");
    add_action("op-1", "chat-1", "turn-1");
    auto const turn = [](std::string status) {
        return Json{{"threadId", "thread-1"}, {"turn", {{"id", "turn-1"}, {"status", std::move(status)}}}};
    };
    auto const item = [](Json item) {
        return Json{{"threadId", "thread-1"}, {"turnId", "turn-1"}, {"item", std::move(item)}};
    };
    auto const delta = [](std::string text) {
        return Json{{"threadId", "thread-1"}, {"turnId", "turn-1"}, {"itemId", "msg-1"}, {"delta", std::move(text)}};
    };
    Json const message = {{"id", "msg-1"}, {"type", "agentMessage"}, {"text", ""}};
    Json const command = {{"id", "cmd-1"}, {"type", "commandExecution"}, {"command", "ls"}};
    Json finished_message = message;
    finished_message["text"] = "Hola mundo!";
    Json finished_command = command;
    finished_command["exitCode"] = 0;
    scenario.on("thread/read", {notify("turn/started", turn("inProgress")), notify("item/started", item(message)),
                                notify("item/agentMessage/delta", delta("Hola")),
                                notify("item/agentMessage/delta", delta(" mun")),
                                notify("item/agentMessage/delta", delta("do!")),
                                notify("item/completed", item(finished_message)), notify("item/started", item(command)),
                                notify("item/completed", item(finished_command)),
                                notify("turn/completed", turn("completed")), reply(Json{{"thread", nullptr}})});
    scenario.write();
    ZOLK_ASSERT_OK(run(harness::connect_engine(harness)));
    connected = true;
    harness->threads().register_thread("thread-1", harness->root().string());

    ZOLK_ASSERT_OK(run(harness::engine_request(*harness, "thread/read", Json{{"threadId", "thread-1"}})));
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (harness::harness_events_snapshot(*harness).size() < 9 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto const events = harness::harness_events_snapshot(*harness);
    ASSERT_EQ(events.size(), 9U);
    std::vector<std::uint64_t> ids;
    for (auto const& event : events)
        ids.push_back(event["id"].get<std::uint64_t>());

    ZOLK_ASSERT_OK(sync());

    EXPECT_EQ(rows("SELECT status FROM desktop_actions"), R"([{"status":"completed"}])");
    EXPECT_EQ(rows("SELECT body,item_id,origin,role,turn_id FROM desktop_messages"),
              R"([{"body":"Hola mundo!","item_id":"msg-1","origin":"codex","role":"assistant","turn_id":"turn-1"}])");
    EXPECT_EQ(rows("SELECT kind,text,source_event_id AS event FROM desktop_activity ORDER BY seq"),
              compact_json(Json::array({
                  {{"kind", "turn/started"}, {"text", "Turno en curso"}, {"event", ids[0]}},
                  {{"kind", "item/started"}, {"text", "Actividad del motor"}, {"event", ids[1]}},
                  {{"kind", "item/started"}, {"text", "Comando del motor"}, {"event", ids[6]}},
                  {{"kind", "item/completed"}, {"text", "Comando del motor"}, {"event", ids[7]}},
                  {{"kind", "turn/completed"},
                   {"text", "Turno completado; el objetivo se conserva"},
                   {"event", ids[8]}},
              })));
    EXPECT_EQ(rows("SELECT provenance FROM desktop_activity WHERE source_event_id=" + std::to_string(ids[6])),
              R"([{"provenance":"{\"chat_id\":\"chat-1\",\"operation_id\":\"op-1\",\"source\":\"Codex\"}"}])");
    // The message's last text event stands for the deltas before it, which are never recorded.
    EXPECT_EQ(ledger(), ledger_of({ids[0], ids[1], ids[5], ids[6], ids[7], ids[8]}, "chat-1"));

    auto const after_first = written();
    ZOLK_ASSERT_OK(sync());
    EXPECT_EQ(written(), after_first) << "a second sync applies nothing again";
    EXPECT_TRUE(service->engine_sync().last_outcome().clean);
    EXPECT_EQ(service->engine_sync().completed(), 2U);
}

TEST_F(EngineEventSync, ASyncCutBetweenAnEventsEffectsAndItsMarkRepeatsNothingTwice)
{
    add_chat("chat-1", "thread-1");
    add_action("op-1", "chat-1", "turn-1");
    std::vector<std::uint64_t> ids;
    ids.push_back(record("turn/started", "thread-1", "turn-1", Json{{"status", "inProgress"}}));
    ids.push_back(record("item/started", "thread-1", "turn-1", Json{{"item_id", "cmd-1"}, {"type", "webSearch"}}));
    ids.push_back(
        record("item/agentMessage/delta", "thread-1", "turn-1", Json{{"item_id", "msg-1"}, {"delta", "Hola"}}));
    ids.push_back(record("turn/completed", "thread-1", "turn-1", Json{{"status", "completed"}}));

    // The ledger refuses the delta's mark after its message was written: the sync stops there, and what came
    // before stays committed, the message included.
    exec("CREATE TEMP TRIGGER cut_mark BEFORE INSERT ON desktop_applied_engine_events WHEN NEW.id=" +
         std::to_string(ids[2]) + " BEGIN SELECT RAISE(ABORT,'cut'); END");
    auto const cut = sync();
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error().code, "storage_error");
    EXPECT_EQ(ledger(), ledger_of({ids[0], ids[1]}, "chat-1"));
    EXPECT_EQ(rows("SELECT body FROM desktop_messages"), R"([{"body":"Hola"}])");
    EXPECT_EQ(service->engine_sync().completed(), 0U) << "a failed sync publishes nothing";

    exec("DROP TRIGGER cut_mark");
    ZOLK_ASSERT_OK(sync());
    EXPECT_EQ(ledger(), ledger_of(ids, "chat-1"));
    EXPECT_EQ(rows("SELECT body FROM desktop_messages"), R"([{"body":"Hola"}])") << "one row, written again";
    EXPECT_EQ(rows("SELECT kind,text FROM desktop_activity ORDER BY seq"),
              R"([{"kind":"turn/started","text":"Turno en curso"},{"kind":"item/started","text":"Consulta web"},)"
              R"({"kind":"turn/completed","text":"Turno completado; el objetivo se conserva"}])");
    EXPECT_EQ(rows("SELECT status FROM desktop_actions"), R"([{"status":"completed"}])");
}

TEST_F(EngineEventSync, ADeltaOfATurnNotYetBoundWaitsForTheBindingAndIsAppliedOnce)
{
    add_chat("chat-1", "thread-1");
    add_action("op-1", "chat-1", "");
    std::vector<std::uint64_t> ids;
    for (auto const* part : {"uno ", "dos ", "tres"})
        ids.push_back(
            record("item/agentMessage/delta", "thread-1", "turn-1", Json{{"item_id", "msg-1"}, {"delta", part}}));

    ZOLK_ASSERT_OK(sync());
    EXPECT_EQ(rows("SELECT body FROM desktop_messages"), "[]");
    EXPECT_EQ(ledger(), "[]") << "an unbound event is not recorded";

    ZOLK_ASSERT_OK(app_store::bind_action_turn(service->store(), "op-1", "turn-1"));
    ZOLK_ASSERT_OK(sync());
    EXPECT_EQ(rows("SELECT body,item_id,turn_id FROM desktop_messages"),
              R"([{"body":"uno dos tres","item_id":"msg-1","turn_id":"turn-1"}])");
    EXPECT_EQ(ledger(), ledger_of({ids[2]}, "chat-1")) << "only the item's last delta is recorded";
    EXPECT_EQ(count_in_log("engine.events_skipped"), 0U) << "a turn waiting for its binding is no fault";
}

TEST_F(EngineEventSync, AnEngineStartedGoalTurnBecomesARunningOperationOfItsChat)
{
    add_chat("chat-1", "thread-1");
    auto const id = record("turn/started", "thread-1", kGoalTurn, Json{{"status", "inProgress"}, {"origin", "goal"}});

    ZOLK_ASSERT_OK(sync());
    EXPECT_EQ(rows("SELECT id,kind,status,turn_id FROM desktop_actions"),
              compact_json(Json::array({{{"id", kGoalTurn}, {"kind", "engine_turn"}, {"status", "running"},
                                         {"turn_id", kGoalTurn}}})));
    EXPECT_EQ(rows("SELECT text FROM desktop_activity"), R"([{"text":"Turno en curso"}])");
    EXPECT_EQ(ledger(), ledger_of({id}, "chat-1"));
}

TEST_F(EngineEventSync, ATurnStartMetAfterTheHarnessSawTheTurnEndSettlesItsOperation)
{
    add_chat("chat-1", "thread-1");
    add_action("op-1", "chat-1", "turn-1");
    harness->operations().lock()->operations.insert_or_assign(
        "op-1", engine_state::Operation{.key = "op-1",
                                        .thread_id = "thread-1",
                                        .fingerprint = "f",
                                        .turn_id = "turn-1",
                                        .state = engine_state::TurnState::completed});
    record("turn/started", "thread-1", "turn-1", Json{{"status", "inProgress"}});

    ZOLK_ASSERT_OK(sync());
    EXPECT_EQ(rows("SELECT status FROM desktop_actions"), R"([{"status":"completed"}])")
        << "the start moved it to running, and the reconciliation to the end the harness holds";
    EXPECT_FALSE(service->engine_sync().last_outcome().clean);
}

TEST_F(EngineEventSync, AnUnchangedLogAndStoreTakeTheFingerprintPathWithoutReadingEvents)
{
    add_chat("chat-1", "thread-1");
    add_action("op-1", "chat-1", "turn-1");
    auto const first = record("turn/started", "thread-1", "turn-1", Json{{"status", "inProgress"}});
    auto const second = record("item/started", "thread-1", "turn-1", Json{{"item_id", "cmd-1"}, {"type", "webSearch"}});
    ZOLK_ASSERT_OK(sync());
    ZOLK_ASSERT_OK(sync());
    ASSERT_TRUE(service->engine_sync().last_outcome().clean) << "the second sync changed nothing";

    // An event put in place of the oldest one leaves the fingerprint as it was: the fast path never sees it.
    auto const fingerprint = harness::event_log_fingerprint(*harness);
    auto log = harness->events().snapshot();
    log.front() = Json{{"id", 0},
                       {"method", "item/started"},
                       {"thread_id", "thread-1"},
                       {"turn_id", "turn-1"},
                       {"data", {{"item_id", "cmd-0"}, {"type", "fileChange"}}}};
    harness->events().restore(std::move(log), harness->events().next_id());
    ASSERT_EQ(harness::event_log_fingerprint(*harness), fingerprint);
    ZOLK_ASSERT_OK(sync());
    EXPECT_EQ(service->engine_sync().completed(), 3U);
    EXPECT_EQ(ledger(), ledger_of({first, second}, "chat-1"));

    // A write by anyone else moves the store's change count, and the next sync reads the log again.
    exec("UPDATE desktop_chats SET name='Otro' WHERE id='chat-1'");
    ZOLK_ASSERT_OK(sync());
    EXPECT_EQ(ledger(), ledger_of({0, first, second}, "chat-1"));
    EXPECT_EQ(rows("SELECT text FROM desktop_activity WHERE source_event_id=0"), R"([{"text":"Cambio de archivos"}])");

    // So does a new event, through the fingerprint.
    ZOLK_ASSERT_OK(sync());
    ASSERT_TRUE(service->engine_sync().last_outcome().clean);
    auto const completed = record("turn/completed", "thread-1", "turn-1", Json{{"status", "completed"}});
    ZOLK_ASSERT_OK(sync());
    EXPECT_EQ(ledger(), ledger_of({0, first, second, completed}, "chat-1"));
    EXPECT_EQ(rows("SELECT status FROM desktop_actions"), R"([{"status":"completed"}])");
}

TEST_F(EngineEventSync, AnEventThatCannotBeAppliedIsSkippedAndLoggedOnceWhileTheRestIsApplied)
{
    struct Case {
        std::string name;
        std::function<Json(std::string const& thread_id, std::string const& turn_id)> bad_event;
        std::string code;
    };
    auto const event_with_id = [](Json id, std::string method, std::string const& thread_id,
                                  std::string const& turn_id, Json data) {
        return Json{{"id", std::move(id)}, {"method", std::move(method)}, {"thread_id", thread_id},
                    {"turn_id", turn_id},  {"data", std::move(data)}};
    };
    std::vector<Case> const cases = {
        {"fraction",
         [&](auto const& thread, auto const& turn) {
             return event_with_id(2.5, "item/started", thread, turn, Json{{"type", "reasoning"}});
         },
         "invalid_event"},
        {"beyond",
         [&](auto const& thread, auto const& turn) {
             return event_with_id(std::uint64_t{1} << 63, "item/started", thread, turn, Json{{"type", "reasoning"}});
         },
         "invalid_event"},
        {"negative",
         [&](auto const& thread, auto const& turn) {
             return event_with_id(-7, "item/started", thread, turn, Json{{"type", "reasoning"}});
         },
         "invalid_input"},
        {"engine-turn",
         [&](auto const& thread, auto const&) {
             return event_with_id(100'000, "turn/started", thread, "not-a-uuid",
                                  Json{{"status", "inProgress"}, {"origin", "background_task"}});
         },
         "invalid_input"},
        {"long-message",
         [&](auto const& thread, auto const& turn) {
             Json data = {{"item_id", "msg-1"}, {"type", "agentMessage"}, {"text", std::string(500'001, 'a')}};
             return event_with_id(100'001, "item/completed", thread, turn, std::move(data));
         },
         "invalid_input"},
    };
    std::map<std::string, std::uint64_t> good_events;
    for (auto const& c : cases) {
        std::string const chat = "chat-" + c.name;
        std::string const thread = "thread-" + c.name;
        std::string const turn = "turn-" + c.name;
        add_chat(chat, thread);
        add_action("op-" + c.name, chat, turn);
        inject(c.bad_event(thread, turn));
        good_events[c.name] = record("turn/completed", thread, turn, Json{{"status", "completed"}});
    }

    ZOLK_ASSERT_OK(sync());
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rows("SELECT id FROM desktop_applied_engine_events WHERE chat_id='chat-" + c.name + "'"),
                  compact_json(Json::array({{{"id", good_events[c.name]}}})))
            << "the event after the unappliable one is applied";
        EXPECT_EQ(rows("SELECT kind FROM desktop_activity WHERE chat_id='chat-" + c.name + "'"),
                  R"([{"kind":"turn/completed"}])");
        EXPECT_NE(debug_log_text().find(R"("chat_id":"chat-)" + c.name + R"(","code":")" + c.code), std::string::npos)
            << debug_log_text();
    }
    EXPECT_EQ(rows("SELECT count(*) AS n FROM desktop_messages"), R"([{"n":0}])");
    EXPECT_EQ(rows("SELECT count(*) AS n FROM desktop_actions WHERE kind='engine_turn'"), R"([{"n":0}])");
    EXPECT_EQ(count_in_log("engine.events_skipped"), 1U);
    EXPECT_NE(debug_log_text().find(R"("count":5)"), std::string::npos);

    // Later syncs meet the same events while they stay buffered, and say nothing more of them.
    exec("UPDATE desktop_chats SET name='Otro'");
    ZOLK_ASSERT_OK(sync());
    record("turn/completed", "thread-other", "turn-other", Json{{"status", "completed"}});
    ZOLK_ASSERT_OK(sync());
    EXPECT_EQ(count_in_log("engine.events_skipped"), 1U);
}

TEST_F(EngineEventSync, TwoChatsOnOneThreadCreditEachEventToTheFirstAndTheSecondGoesOn)
{
    // The store keeps one chat per thread; a pass still meets one thread in two batches when its caller
    // builds them so, and an event credited to the first chat is then set aside for the second.
    add_chat("chat-a", "thread-1");
    add_chat("chat-b", "thread-2");
    add_chat("chat-c", "thread-3");
    add_action("op-a", "chat-a", "turn-1");
    add_action("op-b", "chat-b", "turn-1");
    add_action("op-c", "chat-c", "turn-3");
    std::vector<Json> events;
    for (auto const& method : {"turn/started", "item/started", "turn/completed"})
        events.push_back(Json{{"id", events.size() + 1}, {"method", method}, {"thread_id", "thread-1"},
                              {"turn_id", "turn-1"}, {"data", {{"status", "completed"}, {"type", "fileChange"}}}});
    Json const own = {{"id", 4}, {"method", "item/started"}, {"thread_id", "thread-1"}, {"turn_id", "turn-1"},
                      {"data", {{"type", "webSearch"}}}};
    Json const other = {{"id", 5}, {"method", "turn/completed"}, {"thread_id", "thread-3"}, {"turn_id", "turn-3"},
                        {"data", {{"status", "failed"}}}};
    std::vector<ChatEventBatch> const batches = {
        {"chat-a", "thread-1", {&events[0], &events[1], &events[2]}},
        {"chat-b", "thread-1", {&events[0], &events[1], &own, &events[2]}},
        {"chat-c", "thread-3", {&other}},
    };

    EngineEventFollowUp follow_up;
    auto const changed = ZOLK_ASSERT_OK(apply_engine_events(service->store(), batches, {}, *harness, follow_up));
    EXPECT_GT(changed, 0U);
    EXPECT_EQ(ledger(), R"([{"chat_id":"chat-a","id":1},{"chat_id":"chat-a","id":2},{"chat_id":"chat-a","id":3},)"
                        R"({"chat_id":"chat-b","id":4},{"chat_id":"chat-c","id":5}])");
    ASSERT_EQ(follow_up.skipped.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(follow_up.skipped[i].chat_id, "chat-b");
        EXPECT_TRUE(json_strict_equal(follow_up.skipped[i].id, events[i]["id"]));
        EXPECT_EQ(follow_up.skipped[i].reason, state_conflict("El evento ya está acreditado a otro chat."));
    }
    EXPECT_EQ(rows("SELECT chat_id,kind FROM desktop_activity ORDER BY seq"),
              R"([{"chat_id":"chat-a","kind":"turn/started"},{"chat_id":"chat-a","kind":"item/started"},)"
              R"({"chat_id":"chat-a","kind":"turn/completed"},{"chat_id":"chat-b","kind":"item/started"},)"
              R"({"chat_id":"chat-c","kind":"turn/completed"}])");
    EXPECT_EQ(rows("SELECT id,status FROM desktop_actions ORDER BY id"),
              R"([{"id":"op-a","status":"completed"},{"id":"op-b","status":"sent"},{"id":"op-c","status":"failed"}])")
        << "the second chat's operation is not moved by events credited to the first";
}

}  // namespace
}  // namespace zolk::service
