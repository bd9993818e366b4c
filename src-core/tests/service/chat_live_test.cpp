#include "service/views/chat_live.hpp"

#include <gtest/gtest.h>

#include "app_store/chats.hpp"
#include "engine_state/engine_state.hpp"
#include "engine_state/operation.hpp"
#include "harness/journal/event_log.hpp"
#include "harness/harness.hpp"
#include "history_store/history_fill.hpp"
#include "service_fixture.hpp"
#include "update/update_gate.hpp"

namespace zolk::service {
namespace {

using zolk::testing::is_error;

struct ChatLive : testing::OpenServiceFixture {
    void add_chat(std::string const& id, std::string const& name, Json thread)
    {
        if (thread.is_null())
            exec(kInsertChat, id, name, nullptr, "ready", 1);
        else
            exec(kInsertChat, id, name, thread.get<std::string>(), "ready", 1);
    }

    void add_message(std::string const& id, std::string const& chat, std::string const& role, std::string const& body,
                     std::string const& turn, double at)
    {
        exec("INSERT INTO desktop_messages(id,chat_id,role,body,item_id,turn_id,origin,created_at) "
             "VALUES(?1,?2,?3,?4,NULL,?5,?6,?7)",
             id, chat, role, body, turn, role == "user" ? "user" : "agent", at);
    }

    void add_action(std::string const& id, std::string const& chat, std::string const& status, Json turn,
                    Json outcome, double at)
    {
        exec("INSERT INTO desktop_actions(id,chat_id,kind,payload_hash,status,turn_id,outcome,created_at,updated_at) "
             "VALUES(?1,?2,'turn','h',?3,?4,?5,?6,?6)",
             id, chat, status, turn.is_null() ? std::optional<std::string>() : turn.get<std::string>(),
             outcome.is_null() ? std::optional<std::string>() : outcome.get<std::string>(), at);
    }

    // A live turn on the current connection with an approval request waiting for the person.
    void add_live_approval(std::string const& thread, std::string const& turn, std::string const& operation)
    {
        auto state = service->harness()->operations().lock();
        state->connection_ready = state->signed_in = state->policy_verified = true;
        state->operations.insert_or_assign(
            operation, engine_state::Operation{.key = operation, .thread_id = thread, .fingerprint = "f",
                                               .turn_id = turn, .state = engine_state::TurnState::in_progress});
        state->pending_approvals.insert_or_assign(
            "req-1", engine_state::PendingApproval{.thread_id = thread, .turn_id = turn, .id = 7,
                                                   .data = Json{{"command", "ls"}}, .connection = state->connection});
    }

};

TEST_F(ChatLive, JoinsTheStoredChatWithTheHarnessStateAndMergesTheOperations)
{
    add_chat("c1", "<b>Plan</b> & «cosas»", "t1");
    add_message("op-1", "c1", "user", "<script>alert(1)</script>", "turn-1", 10);
    add_message("m-2", "c1", "assistant", "Hecho", "turn-1", 11);
    add_action("op-0", "c1", "failed", nullptr, R"({"local_not_dispatched":true})", 5);
    add_action("op-1", "c1", "running", "turn-1", nullptr, 10);
    add_live_approval("t1", "turn-1", "op-1");
    service->harness()->turn_records().set_background_tasks("t1", Json::array({Json{{"id", "bg-1"}}}));

    Json const record = ZOLK_ASSERT_OK(read_chat_live(*service, "c1"));

    // Names and texts come back as the plain text they were stored as.
    EXPECT_EQ(record["name"], "<b>Plan</b> & «cosas»");
    EXPECT_EQ(record["messages"][0]["body"], "<script>alert(1)</script>");
    EXPECT_EQ(record["history_source"], "sqlite_projection");
    EXPECT_EQ(compact_json(record["pending_approvals"]),
              R"([{"data":{"command":"ls"},"request_id":"req-1","threadId":"t1","turnId":"turn-1"}])");
    EXPECT_EQ(compact_json(record["background_tasks"]), R"([{"id":"bg-1"}])");
    // Operations come newest first, the one that never reached the engine marked.
    ASSERT_EQ(record["actions"].size(), 2u);
    EXPECT_EQ(record["actions"][0]["id"], "op-1");
    EXPECT_FALSE(record["actions"][0].contains("not_dispatched"));
    EXPECT_EQ(record["actions"][1]["not_dispatched"], true);
    // The person's stored message is linked to the operation that sent it.
    EXPECT_EQ(record["messages"][0]["client_id"], "op-1");
    EXPECT_EQ(record["messages"][0]["source"], "pending_local");
    EXPECT_EQ(record["messages"][0]["operation_id"], "op-1");
    EXPECT_FALSE(record["messages"][1].contains("client_id"));
    EXPECT_TRUE(record["native_timeline"].is_null());
    // The neighbours' decorations that keep nothing yet leave their marks only.
    EXPECT_EQ(record["schedule_available"], false);
    EXPECT_FALSE(record.contains("live_answer"));
    EXPECT_FALSE(record.contains("imported_archive"));
    EXPECT_FALSE(record.contains("brief"));

    // The brief form reads no messages and merges nothing, but keeps the live state and the marks.
    Json const brief = ZOLK_ASSERT_OK(chat_live_brief(*service, "c1", Json{{"thread_id", "t1"}}));
    EXPECT_EQ(brief["brief"], true);
    EXPECT_EQ(brief["messages"], Json::array());
    EXPECT_EQ(brief["pending_approvals"].size(), 1u);
    EXPECT_EQ(brief["actions"][1]["not_dispatched"], true);
    EXPECT_FALSE(brief.contains("native_timeline"));
    EXPECT_FALSE(brief.contains("schedule_available"));
}

TEST_F(ChatLive, AChatWithoutAThreadHasNoLiveStateAndNoBriefForm)
{
    add_chat("c1", "Nuevo chat", nullptr);
    service->harness()->turn_records().set_background_tasks("", Json::array({Json{{"id", "stray"}}}));

    Json const record = ZOLK_ASSERT_OK(read_chat_live(*service, "c1"));
    EXPECT_EQ(record["pending_approvals"], Json::array());
    EXPECT_EQ(record["background_tasks"], Json::array());

    Json const brief = ZOLK_ASSERT_OK(chat_live_brief(*service, "c1", Json{{"id", "c1"}, {"thread_id", nullptr}}));
    EXPECT_FALSE(brief.contains("brief"));
    EXPECT_EQ(brief["schedule_available"], false);

    EXPECT_TRUE(is_error(read_chat_live(*service, "missing"), "not_found", 404, "Este chat no existe."));
    EXPECT_TRUE(is_error(chat_live_brief(*service, "missing", Json{{"thread_id", "t9"}}), "not_found", 404,
                         "Este chat no existe."));
}

TEST_F(ChatLive, FoldsTheBufferedEngineEventsFirstUnlessAnUpdateIsBeingApplied)
{
    add_chat("c1", "Chat", "t1");
    // A turn the engine started by itself becomes an operation of the chat once the events are folded.
    std::string const turn = "0f8fad5b-d9cb-469f-a165-70867728950e";
    auto const generation = service->harness()->operations().connection();
    harness::record_harness_event(*service->harness(), {.method = "turn/started",
                                                      .thread_id = "t1",
                                                      .turn_id = turn,
                                                      .data = Json{{"status", "inProgress"}, {"origin", "goal"}},
                                                      .generation = generation});

    service->update_gate().applying.exchange(true);
    Json const during = ZOLK_ASSERT_OK(read_chat_live(*service, "c1"));
    EXPECT_EQ(during["actions"], Json::array());
    Json const brief = ZOLK_ASSERT_OK(chat_live_brief(*service, "c1", Json{{"thread_id", "t1"}}));
    EXPECT_EQ(brief["actions"], Json::array());

    service->update_gate().applying.exchange(false);
    Json const after = ZOLK_ASSERT_OK(read_chat_live(*service, "c1"));
    ASSERT_EQ(after["actions"].size(), 1u);
    EXPECT_EQ(after["actions"][0]["turn_id"], turn);
}

TEST_F(ChatLive, ShowsTheNewestOperationsAndActivityOnly)
{
    add_chat("c1", "Chat", "t1");
    for (int i = 0; i < 12; ++i)
        add_action("op-" + std::to_string(i), "c1", "completed", nullptr, nullptr, i);
    for (int i = 0; i < 105; ++i)
        exec("INSERT INTO desktop_activity(chat_id,kind,text,created_at) VALUES('c1','note',?1,?2)",
             "a" + std::to_string(i), i);

    Json const record = ZOLK_ASSERT_OK(read_chat_live(*service, "c1"));
    ASSERT_EQ(record["actions"].size(), 10u);
    EXPECT_EQ(record["actions"].front()["id"], "op-11");
    EXPECT_EQ(record["actions"].back()["id"], "op-2");
    ASSERT_EQ(record["activity"].size(), 100u);
    EXPECT_EQ(record["activity"].front()["text"], "a5");
    EXPECT_EQ(record["activity"].back()["text"], "a104");
}

TEST_F(ChatLive, TheRevisionKeyChangesWithEveryChangeOfTheChatAndTheCursor)
{
    EXPECT_EQ(ZOLK_ASSERT_OK(chat_revision_key(*service, "c1", 5)), "#0:0#0:0#0##5");

    add_chat("c1", "Chat", "t1");
    struct Change {
        std::string what;
        std::function<void()> apply;
        std::uint64_t cursor = 0;
    };
    std::vector<Change> const changes{
        {"nothing", [] {}},
        {"message", [&] { add_message("m1", "c1", "user", "hola", "turn-1", 20); }},
        {"operation", [&] { add_action("op-1", "c1", "running", "turn-1", nullptr, 20); }},
        {"operation update", [&] { exec("UPDATE desktop_actions SET status='completed',updated_at=21"); }},
        {"activity", [&] { exec("INSERT INTO desktop_activity(chat_id,kind,text,created_at) VALUES('c1','n','x',1)"); }},
        {"rename", [&] { ZOLK_ASSERT_OK(app_store::rename_chat(service->store(), "c1", "Otro", "agent",
                                                               app_store::PersonAsked::No)); }},
        {"state", [&] { exec("UPDATE desktop_chats SET state='working'"); }},
        {"thread", [&] { exec("UPDATE desktop_chats SET thread_id='t2'"); }},
        {"session", [&] { exec("UPDATE desktop_chats SET session_id='s1'"); }},
        {"history fill",
         [&] { ZOLK_ASSERT_OK(history_store::mark_history_filled(service->store(), "c1", "t2", {}, {}, 3)); }},
        {"history stale", [&] { exec("UPDATE zolk_history_chats SET stale=1"); }},
        {"event cursor", [] {}, 1},
    };
    std::string previous = ZOLK_ASSERT_OK(chat_revision_key(*service, "c1", 0));
    EXPECT_EQ(previous, ZOLK_ASSERT_OK(chat_revision_key(*service, "c1", 0)));
    for (auto const& change : changes) {
        change.apply();
        std::string const key = ZOLK_ASSERT_OK(chat_revision_key(*service, "c1", change.cursor));
        if (change.what == "nothing")
            EXPECT_EQ(key, previous);
        else
            EXPECT_NE(key, previous) << change.what;
        previous = key;
    }
}

TEST_F(ChatLive, ImportedArchivesAreAttachedOnlyForChatsTheArchiveHolds)
{
    Json answer{{"chats", Json::array({Json{{"id", "c1"}}, Json{{"id", 7}}})}};
    ZOLK_ASSERT_OK(attach_imported_archives(*service, answer));
    EXPECT_EQ(compact_json(answer), R"({"chats":[{"id":"c1"},{"id":7}]})");

    Json no_list{{"chats", "none"}};
    ZOLK_ASSERT_OK(attach_imported_archives(*service, no_list));
    EXPECT_EQ(compact_json(no_list), R"({"chats":"none"})");
}

}  // namespace
}  // namespace zolk::service
