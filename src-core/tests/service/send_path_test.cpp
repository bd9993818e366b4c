#include "service/send/chat_send.hpp"

#include <future>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "async/async_mutex.hpp"
#include "foundation/uuid.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/journal/event_log.hpp"
#include "service/dispatch/action_dispatcher.hpp"
#include "service/send/fast_send.hpp"
#include "service/send/inflight_keys.hpp"
#include "service/send/send_side_tables.hpp"
#include "send_path_fixture.hpp"
#include "service/send/send_state.hpp"

namespace zolk::service {
namespace {

namespace step = zolk::testing::fake_step;
using namespace std::chrono_literals;
using zolk::testing::is_error;

constexpr char const* kChat = "chat-1";
constexpr char const* kThread = "thread-1";
constexpr char const* kPath = "/api/v2/chats/chat-1/send";

struct SendPath : testing::SendPathFixture {
    Result<Json> fast_send(std::string const& chat_id, Json const& request)
    {
        std::string const path = "/api/v2/chats/" + chat_id + "/send";
        return run(send_and_start(*service, path, chat_id, request));
    }

    Result<SendOutcome> send(std::string const& chat_id, Json const& request, CallerKind caller = CallerKind::person)
    {
        Json const chat = ZOLK_ASSERT_OK(app_store::read_chat(service->store(), chat_id));
        return run(send_chat_message(*service, chat_id, request, chat, caller, AcceptEarly::No));
    }

    Result<Json> routed_send(std::string const& chat_id, Json const& request, CallerKind caller)
    {
        // Through the dispatcher and the path router, as the interface and the phone reach it.
        std::string const path = "/api/v2/chats/" + chat_id + "/send";
        return run(dispatch_chat_method(*service, *service->route_lock(),
                                        ServiceRequest{.path = path, .body = request, .caller = caller}));
    }

    bool turn_running(std::string const& operation_id)
    {
        return eventually([&] { return action(operation_id).value("status", "") == "running"; });
    }

    // The "zolk/sendFailed" events of the harness log.
    std::vector<Json> send_failed_events()
    {
        std::vector<Json> found;
        for (auto const& event : harness::harness_events_snapshot(*harness)) {
            if (event.value("method", "") == "zolk/sendFailed")
                found.push_back(event);
        }
        return found;
    }
};

TEST_F(SendPath, AFastSendIsAcceptedAtOnceAndItsTurnStartsInTheBackground)
{
    scenario.rule({.method = "turn/start", .then = {step::sleep_ms(300), step::reply(testing::turn_answer("u1"))}});
    start_engine();
    add_chat(kChat, kThread);
    add_thread(kThread);
    std::string const id = new_uuid_v4();

    Json const answer = ZOLK_ASSERT_OK(fast_send(kChat, body("Hola", id)));
    Json const accepted = {{"accepted", true},
                           {"chat_id", kChat},
                           {"duplicate", false},
                           {"operation", {{"key", id}, {"state", "sending"}, {"turn_id", nullptr}}}};
    EXPECT_TRUE(json_strict_equal(answer, accepted)) << answer;
    // Answered before the engine answered the turn start, with the chat marked as sending meanwhile.
    EXPECT_EQ(action(id)["status"], "prepared");
    EXPECT_TRUE(inflight_key_claimed(*service->inflight_keys(), kChat));

    ASSERT_TRUE(turn_running(id));
    EXPECT_EQ(action(id)["turn_id"], "u1");
    auto const starts = sent("turn/start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["clientUserMessageId"], id);
    EXPECT_EQ(starts[0]["input"], Json::array({{{"text", "Hola"}, {"type", "text"}}}));
    EXPECT_TRUE(eventually([&] { return !inflight_key_claimed(*service->inflight_keys(), kChat); }));
    EXPECT_TRUE(eventually([&] { return service->sending().send_lock(kChat)->try_lock().has_value(); }));
    // The origin was taken out by the turn's context.
    EXPECT_FALSE(take_message_origin(*service, id));
    EXPECT_NE(debug_log_text().find("\"send.prepare\""), std::string::npos);
}

TEST_F(SendPath, ARetriedOperationIsAnsweredAsADuplicateAndStartsNoSecondTurn)
{
    scenario.on("turn/start", {step::reply(testing::turn_answer("u1", "completed"))});
    start_engine();
    add_chat(kChat, kThread);
    add_thread(kThread);
    std::string const id = new_uuid_v4();
    ZOLK_ASSERT_OK(fast_send(kChat, body("Hola", id)));
    ASSERT_TRUE(eventually([&] { return action(id).value("status", "") == "completed"; }));

    Json const early = ZOLK_ASSERT_OK(fast_send(kChat, body("Hola", id)));
    EXPECT_EQ(early["duplicate"], true);
    EXPECT_EQ(early["operation"]["id"], id);
    EXPECT_FALSE(early.contains("chat"));

    auto const full = ZOLK_ASSERT_OK(send(kChat, body("Hola", id)));
    ASSERT_TRUE(std::holds_alternative<Json>(full));
    EXPECT_EQ(std::get<Json>(full)["duplicate"], true);
    EXPECT_TRUE(std::get<Json>(full).contains("chat"));
    EXPECT_EQ(sent("turn/start").size(), 1u);

    // The same id with another text is another message.
    EXPECT_TRUE(is_error(fast_send(kChat, body("Adiós", id)), "state_conflict", 409,
                         "La identidad de envío ya corresponde a otro mensaje."));
}

TEST_F(SendPath, AMessageWhileTheTurnRunsSteersIt)
{
    scenario.on("turn/steer", {step::reply(Json{{"turnId", "u1"}})});
    start_engine();
    add_chat(kChat, kThread, "working");
    add_thread(kThread);
    add_running_turn(kThread, "u1", new_uuid_v4());
    std::string const id = new_uuid_v4();

    Json const answer = ZOLK_ASSERT_OK(fast_send(kChat, body("Y también esto", id)));
    Json const steered = {
        {"accepted", true}, {"chat_id", kChat}, {"duplicate", false}, {"steered", true}, {"turn_id", "u1"}};
    EXPECT_TRUE(json_strict_equal(answer, steered)) << answer;
    auto const steers = sent("turn/steer");
    ASSERT_EQ(steers.size(), 1u);
    EXPECT_EQ(steers[0]["clientUserMessageId"], id);
    EXPECT_EQ(steers[0]["additionalContext"]["zolk_origin"]["value"], "Desde Desktop");
    EXPECT_TRUE(action(id).is_null());  // a steer records no operation

    // The retry while the turn still runs is the same steer.
    Json const again = ZOLK_ASSERT_OK(fast_send(kChat, body("Y también esto", id)));
    EXPECT_EQ(again["duplicate"], true);
    EXPECT_EQ(sent("turn/steer").size(), 1u);
}

TEST_F(SendPath, ASendIsRefusedBeforeAnythingIsRecordedWhileTheEngineCannotTakeIt)
{
    start_engine(testing::kSignedOut);
    add_chat(kChat, kThread);
    add_thread(kThread);

    // Not signed in: refused even before the fields are looked at.
    EXPECT_TRUE(is_error(fast_send(kChat, Json::object()), "auth_required", 409, "Conecta tu cuenta propia antes de enviar."));
    EXPECT_TRUE(is_error(fast_send(kChat, body("Hola", new_uuid_v4())), "auth_required", 409,
                         "Conecta tu cuenta propia antes de enviar."));
    EXPECT_TRUE(rows("SELECT id FROM desktop_messages WHERE chat_id=?1", kChat).empty());
    EXPECT_TRUE(rows("SELECT id FROM desktop_actions WHERE chat_id=?1", kChat).empty());
    EXPECT_EQ(rows("SELECT state FROM desktop_chats WHERE id=?1", kChat)[0]["state"], "ready");

    // A body outside the contract is refused first of all.
    EXPECT_TRUE(is_error(fast_send(kChat, Json{{"text", "x"}, {"operation_id", "y"}, {"chat", kChat}}),
                         "invalid_input", 400, "Campos fuera del contrato."));
}

TEST_F(SendPath, AnUnfinishedProfileKeepsTheDraft)
{
    start_engine();
    add_chat(kChat, kThread);
    exec("UPDATE desktop_profile SET value=?1 WHERE key='personalization'",
         std::string_view(R"({"completed":false,"name":"Zolk","stage":"context"})"));
    EXPECT_TRUE(is_error(fast_send(kChat, body("Hola", new_uuid_v4())), "profile_required", 409,
                         "No se pudo aplicar esta acción. El trabajo guardado se conserva."));
    EXPECT_TRUE(rows("SELECT id FROM desktop_actions WHERE chat_id=?1", kChat).empty());
}

TEST_F(SendPath, AFailedBackgroundStartSettlesTheOperationAndPostsSendFailed)
{
    scenario.on("turn/start", {step::reply(testing::turn_answer("u1"))});
    start_engine();
    add_chat(kChat, kThread);  // the thread is not one of the profile's: the start is refused before the engine
    std::string const id = new_uuid_v4();

    ZOLK_ASSERT_OK(fast_send(kChat, body("Hola", id)));
    ASSERT_TRUE(eventually([&] { return send_failed_events().size() == 1; }));
    Json const event = send_failed_events()[0];
    EXPECT_EQ(event["thread_id"], kThread);
    EXPECT_EQ(event["data"], (Json{{"code", "thread_denied"}, {"operation_id", id}}));
    EXPECT_EQ(action(id)["status"], "failed");
    EXPECT_EQ(action(id)["outcome"], R"({"local_not_dispatched":true})");
    EXPECT_TRUE(sent("turn/start").empty());
    EXPECT_NE(debug_log_text().find("\"send.dispatch\""), std::string::npos);

    // The retry of a message that never reached the engine sends it, instead of calling it a duplicate.
    add_thread(kThread);
    EXPECT_EQ(ZOLK_ASSERT_OK(fast_send(kChat, body("Hola", id)))["accepted"], true);
    ASSERT_TRUE(turn_running(id));
    EXPECT_EQ(sent("turn/start").size(), 1u);
}

TEST_F(SendPath, AFailedStartAfterTheHarnessRecordedTheTurnLeavesItUncertain)
{
    scenario.on("turn/start", {step::error(-32000, "boom")});
    start_engine();
    add_chat(kChat, kThread);
    add_thread(kThread);
    std::string const id = new_uuid_v4();
    ZOLK_ASSERT_OK(fast_send(kChat, body("Hola", id)));
    ASSERT_TRUE(eventually([&] { return send_failed_events().size() == 1; }));
    EXPECT_EQ(action(id)["status"], "uncertain");
    EXPECT_TRUE(action(id)["outcome"].is_null());
    // Something may have reached the engine: the retry is a duplicate and sends nothing more.
    EXPECT_EQ(ZOLK_ASSERT_OK(fast_send(kChat, body("Hola", id)))["duplicate"], true);
    EXPECT_EQ(sent("turn/start").size(), 1u);
}

TEST_F(SendPath, AFailureAfterTheMessageIsRecordedMarksItNotDispatchedAndItsRetrySendsIt)
{
    start_engine();
    add_chat(kChat, kThread);
    add_thread(kThread);
    std::string const id = new_uuid_v4();
    exec("ALTER TABLE zolk_person_turns RENAME TO person_turns_away");

    EXPECT_TRUE(is_error(send(kChat, body("Hola", id)), "storage_error", 500,
                         "No se pudo guardar. Conserva el borrador y consulta el estado antes de repetir."));
    EXPECT_EQ(action(id)["status"], "failed");
    EXPECT_EQ(action(id)["outcome"], R"({"local_not_dispatched":true})");
    EXPECT_NE(rows("SELECT state FROM desktop_chats WHERE id=?1", kChat)[0]["state"], "working");

    exec("ALTER TABLE person_turns_away RENAME TO zolk_person_turns");
    auto const retried = ZOLK_ASSERT_OK(send(kChat, body("Hola", id)));
    ASSERT_TRUE(std::holds_alternative<PreparedSend>(retried));
    EXPECT_EQ(std::get<PreparedSend>(retried).operation_id, id);
    EXPECT_EQ(action(id)["status"], "prepared");
    EXPECT_TRUE(action(id)["outcome"].is_null());
    EXPECT_EQ(rows("SELECT state FROM desktop_chats WHERE id=?1", kChat)[0]["state"], "working");
    EXPECT_EQ(rows("SELECT operation_id FROM zolk_person_turns WHERE operation_id=?1", id).size(), 1u);
    EXPECT_EQ(take_message_origin(*service, id), "desktop");
}

TEST_F(SendPath, TwoQuickMessagesToOneChatGoOneAfterTheOtherAndOtherChatsDoNotWait)
{
    // The first chat's turn start is slow; the second chat's is not held up by it.
    scenario.rule({.method = "turn/start",
                   .params = Json{{"threadId", kThread}},
                   .nth = 1,
                   .then = {step::sleep_ms(1'500), step::reply(testing::turn_answer("u1"))}});
    scenario.on("turn/steer", {step::reply(Json{{"turnId", "u1"}})});
    scenario.on("turn/start", {step::reply(testing::turn_answer("u2"))});
    start_engine();
    add_chat(kChat, kThread);
    add_thread(kThread);
    add_chat("chat-2", "thread-2");
    add_thread("thread-2");
    std::string const first = new_uuid_v4();
    ZOLK_ASSERT_OK(fast_send(kChat, body("Uno", first)));

    // The second message to the same chat waits for the first one's turn start, then finds its turn running.
    std::string const second = new_uuid_v4();
    std::string const path = kPath;
    Json const second_body = body("Dos", second);
    auto waiting = boost::asio::co_spawn(runtime->executor(), send_and_start(*service, path, kChat, second_body),
                                         boost::asio::use_future);
    EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);

    // Meanwhile another chat's message is accepted and started.
    std::string const other = new_uuid_v4();
    EXPECT_EQ(ZOLK_ASSERT_OK(fast_send("chat-2", body("Otro", other)))["accepted"], true);
    EXPECT_NE(action(first).value("status", ""), "running");

    Json const steered = ZOLK_ASSERT_OK(waiting.get());
    EXPECT_EQ(action(first)["status"], "running");
    EXPECT_EQ(steered["steered"], true);
    EXPECT_EQ(steered["turn_id"], "u1");
    ASSERT_TRUE(turn_running(other));
}

TEST_F(SendPath, ASendWaitingForThePreviousTurnGoesOnWhenTheTurnsCompletionIsLogged)
{
    // The wait would allow an hour: the send goes on within the test only because the turn's completion wakes it.
    auto waits = service->sending().waits();
    waits.idle_limit = std::chrono::hours(1);
    service->sending().set_waits(waits);
    Json const completed = {{"threadId", kThread}, {"turn", {{"id", "u1"}, {"status", "completed"}}}};
    scenario.on("thread/read", {step::notify("turn/completed", completed), step::reply(Json{{"thread", nullptr}})});
    scenario.on("turn/start", {step::reply(testing::turn_answer("u2"))});
    start_engine();
    add_chat(kChat, kThread, "working");
    add_thread(kThread);
    std::string const previous = new_uuid_v4();
    add_running_turn(kThread, "u1", previous);
    exec("INSERT INTO desktop_actions(id,chat_id,kind,payload_hash,status,turn_id,created_at,updated_at) "
         "VALUES(?1,?2,'turn','h','running','u1',1,1)",
         previous, std::string(kChat));
    // Being stopped, the turn takes no steer: the message waits for it to end.
    harness->operations().lock()->operations.at(previous).stop_requested = true;
    auto const listeners = harness->events().subscriber_count();

    std::string const id = new_uuid_v4();
    Json const request = body("Cuando termines", id);
    Json const chat = ZOLK_ASSERT_OK(app_store::read_chat(service->store(), kChat));
    auto sending = boost::asio::co_spawn(
        runtime->executor(), send_chat_message(*service, kChat, request, chat, CallerKind::person, AcceptEarly::No),
        boost::asio::use_future);
    // The send listens to the event log while it waits for the thread to go idle.
    ASSERT_TRUE(eventually([&] { return harness->events().subscriber_count() > listeners; }));
    EXPECT_TRUE(sent("turn/start").empty());

    // The engine reports the turn's end (as the answer to a read the test sends, so it comes now).
    ZOLK_ASSERT_OK(run(harness::engine_request(*harness, "thread/read", Json{{"threadId", kThread}})));
    ASSERT_EQ(sending.wait_for(20s), std::future_status::ready);
    auto const outcome = ZOLK_ASSERT_OK(sending.get());
    // The message is recorded, ready for its turn to start.
    auto const* prepared = std::get_if<PreparedSend>(&outcome);
    ASSERT_NE(prepared, nullptr);
    EXPECT_EQ(prepared->operation_id, id);
    EXPECT_FALSE(action(id).is_null());
}

TEST_F(SendPath, TheRouterSendStartsTheTurnWithinTheRequest)
{
    scenario.on("turn/start", {step::reply(testing::turn_answer("u1"))});
    start_engine();
    add_chat(kChat, kThread);
    add_thread(kThread);
    std::string const id = new_uuid_v4();
    Json request = body("Hola desde el teléfono", id);
    request["origin"] = "remoto:telefono";

    Json const answer = ZOLK_ASSERT_OK(routed_send(kChat, request, CallerKind::person));
    EXPECT_EQ(answer["duplicate"], false);
    EXPECT_EQ(answer["operation"]["turn_id"], "u1");
    EXPECT_TRUE(answer.contains("chat"));
    EXPECT_EQ(action(id)["status"], "running");
    EXPECT_FALSE(inflight_key_claimed(*service->inflight_keys(), kChat));
    // The person's first message names the chat; the turn's context said where it came from.
    EXPECT_NE(rows("SELECT name FROM desktop_chats WHERE id=?1", kChat)[0]["name"], "Nuevo chat");
    auto const starts = sent("turn/start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["additionalContext"]["zolk_origin"]["value"], "Desde Remoto (teléfono)");
}

TEST_F(SendPath, AnAgentsSendRecordsNoOriginAndRenamesNothing)
{
    scenario.on("turn/start", {step::reply(testing::turn_answer("u1"))});
    start_engine();
    add_chat(kChat, kThread);
    add_thread(kThread);
    std::string const id = new_uuid_v4();
    Json request = body("Resultado de la tarea", id);
    request["origin"] = "remoto:telefono";
    ZOLK_ASSERT_OK(routed_send(kChat, request, CallerKind::agent));
    EXPECT_EQ(rows("SELECT name FROM desktop_chats WHERE id=?1", kChat)[0]["name"], "Nuevo chat");
    EXPECT_TRUE(rows("SELECT operation_id FROM zolk_person_turns WHERE operation_id=?1", id).empty());
    auto const starts = sent("turn/start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_FALSE(starts[0].contains("additionalContext") &&
                 starts[0]["additionalContext"].contains("zolk_origin"));
}

TEST(MessageOrigin, FollowsTheOriginRuleForThePersonOnly)
{
    struct Case {
        Json body;
        CallerKind caller;
        std::optional<std::string> origin;
    };
    std::vector<Case> const cases = {
        {Json::object(), CallerKind::person, "desktop"},
        {Json{{"origin", 7}}, CallerKind::person, "desktop"},
        {Json{{"origin", "desktop"}}, CallerKind::person, "remoto"},
        {Json{{"origin", "remoto:telefono"}}, CallerKind::person, "remoto:telefono"},
        {Json{{"origin", "remoto:navegador"}}, CallerKind::person, "remoto:navegador"},
        {Json{{"origin", "cualquiera"}}, CallerKind::person, "remoto"},
        {Json{{"origin", "remoto:telefono"}}, CallerKind::agent, std::nullopt},
    };
    for (auto const& c : cases)
        EXPECT_EQ(message_origin(c.body, c.caller), c.origin) << c.body;
}

TEST(RecentOperationTable, ForgetsOnlyItsOldestEntryWhenFull)
{
    RecentOperationTable table(3);
    table.put("a", "desktop");
    table.put("b", "remoto");
    table.put("a", "remoto:telefono");  // refreshed: now the newest
    table.put("c", "desktop");
    table.put("d", "desktop");  // full: "b", the oldest, goes
    EXPECT_EQ(table.size(), 3u);
    EXPECT_FALSE(table.take("b"));
    EXPECT_EQ(table.take("a"), "remoto:telefono");
    EXPECT_FALSE(table.take("a"));  // taken once
    EXPECT_EQ(table.take("d"), "desktop");
}

TEST_F(SendPath, ABurstOfSendsKeepsTheOriginAndVoiceMarkOfTheNewest)
{
    // The send just before the table fills keeps its entries when the next send arrives.
    for (std::size_t i = 0; i + 1 < kSendSideTableCapacity; ++i) {
        remember_operation_origin(*service, "op-" + std::to_string(i), "desktop");
        remember_voice_operation(*service, "op-" + std::to_string(i));
    }
    remember_operation_origin(*service, "mine", "remoto:navegador");
    remember_voice_operation(*service, "mine");
    remember_operation_origin(*service, "next", "desktop");
    remember_voice_operation(*service, "next");
    EXPECT_EQ(take_message_origin(*service, "mine"), "remoto:navegador");
    EXPECT_TRUE(take_voice_operation(*service, "mine"));
    EXPECT_FALSE(take_message_origin(*service, "op-0"));  // the oldest went
    EXPECT_EQ(take_message_origin(*service, "op-1"), "desktop");
}

}  // namespace
}  // namespace zolk::service
