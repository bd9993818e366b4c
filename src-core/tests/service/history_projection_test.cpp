#include "service/sync/history_projection.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_store/app_store.hpp"
#include "app_store/chat_lists.hpp"
#include "app_store/rows.hpp"
#include "history_store/history_fill.hpp"
#include "support/result_assertions.hpp"
#include "sqlite/database.hpp"
#include "support/temp_dir.hpp"

namespace zolk::service {
namespace {

struct HistoryProjection : ::testing::Test {
    HistoryProjection()
    {
        store = must(app_store::open_app_store(dir.path() / "app.sqlite3"), "test store");
    }

    void exec(std::string const& sql)
    {
        auto lock = ZOLK_ASSERT_OK(store->lock());
        ZOLK_ASSERT_OK(lock.db().exec(sql));
    }
    std::string rows(std::string const& sql)
    {
        auto lock = ZOLK_ASSERT_OK(store->lock());
        return compact_json(ZOLK_ASSERT_OK(app_store::query_json(lock.db(), sql)));
    }
    // A chat on `thread_id`; its history filled from `history_thread` up to `cursor` unless that is empty.
    void add_chat(std::string const& id, std::string const& thread_id, std::string const& history_thread,
                  std::int64_t cursor = 0)
    {
        exec("INSERT INTO desktop_chats(id,name,state,thread_id,created_at,updated_at) VALUES('" + id +
             "','Chat','ready','" + thread_id + "',1,1)");
        if (!history_thread.empty())
            ZOLK_ASSERT_OK(history_store::mark_history_filled(*store, id, history_thread, {}, {}, cursor));
    }
    Json chats() { return ZOLK_ASSERT_OK(app_store::list_chats_projects_sessions(*store))["chats"]; }

    // An event of the thread as the harness records it.
    void add_event(std::string const& thread_id, std::uint64_t id, std::string method, std::string turn_id, Json data)
    {
        events[thread_id].push_back(Json{{"id", id},
                                         {"method", std::move(method)},
                                         {"thread_id", thread_id},
                                         {"turn_id", std::move(turn_id)},
                                         {"data", std::move(data)},
                                         {"received_at_ms", 1'000 + id}});
    }
    std::uint64_t sync() { return ZOLK_ASSERT_OK(sync_native_projections(*store, chats(), events)); }

    std::string history(std::string const& chat_id)
    {
        return rows("SELECT stale,event_cursor FROM zolk_history_chats WHERE chat_id='" + chat_id + "'");
    }
    std::string bodies(std::string const& chat_id)
    {
        return rows("SELECT turn_id,item_id,json_extract(entry,'$.body') AS body FROM zolk_history_items "
                    "WHERE chat_id='" + chat_id + "' ORDER BY seq");
    }

    zolk::testing::TempDir dir;
    std::shared_ptr<app_store::AppStore> store;
    EventsByThread events;
};

TEST_F(HistoryProjection, ProjectsEachNewEventOnceAndReprojectsTheTurnsItTouches)
{
    add_chat("c", "th", "th");
    add_event("th", 1, "turn/started", "t1", {{"status", "inProgress"}});
    add_event("th", 2, "item/started", "t1", {{"item_id", "i1"}, {"type", "agentMessage"}, {"text", ""}});
    add_event("th", 3, "item/agentMessage/delta", "t1", {{"item_id", "i1"}, {"delta", "Hola"}});
    EXPECT_GT(sync(), 0u);
    EXPECT_EQ(bodies("c"), R"([{"body":"Hola","item_id":"i1","turn_id":"t1"}])");
    EXPECT_EQ(rows("SELECT turn_id,json_extract(entry,'$.status') AS status FROM zolk_history_turns"),
              R"([{"status":"inProgress","turn_id":"t1"}])");
    EXPECT_EQ(history("c"), R"([{"event_cursor":3,"stale":0}])");

    // Nothing past the cursor: no projection, even though the events are still buffered.
    EXPECT_EQ(sync(), 0u);

    // A lone delta re-projects its turn from every buffered event, so the text is whole.
    add_event("th", 4, "item/agentMessage/delta", "t1", {{"item_id", "i1"}, {"delta", " mundo"}});
    EXPECT_GT(sync(), 0u);
    EXPECT_EQ(bodies("c"), R"([{"body":"Hola mundo","item_id":"i1","turn_id":"t1"}])");
    EXPECT_EQ(history("c"), R"([{"event_cursor":4,"stale":0}])");

    // The turn's completion marks the stored history stale, for a refill from the engine.
    add_event("th", 5, "turn/completed", "t1", {{"status", "completed"}});
    EXPECT_GT(sync(), 0u);
    EXPECT_EQ(history("c"), R"([{"event_cursor":5,"stale":1}])");
    EXPECT_EQ(rows("SELECT json_extract(entry,'$.status') AS status FROM zolk_history_turns"),
              R"([{"status":"completed"}])");
}

TEST_F(HistoryProjection, OnlyChatsFilledFromTheirCurrentThreadAreProjected)
{
    add_chat("filled", "th1", "th1");
    add_chat("other-thread", "th2", "th-old");
    add_chat("never-filled", "th3", "");
    add_chat("behind-cursor", "th4", "th4", 10);
    for (std::string const thread : {"th1", "th2", "th3", "th4"}) {
        add_event(thread, 9, "item/completed", "t", {{"item_id", "u"}, {"type", "userMessage"}, {"text", thread}});
        add_event(thread, 10, "turn/completed", "t", {{"status", "completed"}});
    }
    EXPECT_GT(sync(), 0u);
    EXPECT_EQ(rows("SELECT chat_id,item_id FROM zolk_history_items"), R"([{"chat_id":"filled","item_id":"u"}])");
    EXPECT_EQ(rows("SELECT chat_id,stale,event_cursor FROM zolk_history_chats ORDER BY chat_id"),
              R"([{"chat_id":"behind-cursor","event_cursor":10,"stale":0},)"
              R"({"chat_id":"filled","event_cursor":10,"stale":1},)"
              R"({"chat_id":"other-thread","event_cursor":0,"stale":0}])");
}

TEST_F(HistoryProjection, AFailingChatKeepsTheOnesBeforeItAndLeavesTheRestForLater)
{
    add_chat("a", "tha", "tha");
    add_chat("b", "thb", "thb");
    add_chat("c", "thc", "thc");
    Json const item = {{"turn_id", "t"}, {"item_id", "i"}, {"body", "x"}};
    auto projection = [&](std::string chat_id, Json items) {
        return NativeProjection{.chat_id = std::move(chat_id),
                                .chat = {{"native_timeline", std::move(items)}, {"native_turns", Json::array()}},
                                .cursor = 7,
                                .terminal = true};
    };
    // Two entries of one new key fail on the table's key.
    std::vector<NativeProjection> const projections{projection("a", Json::array({item})),
                                                    projection("b", Json::array({item, item})),
                                                    projection("c", Json::array({item}))};
    EXPECT_TRUE(zolk::testing::is_error_code(apply_native_projections(*store, projections), "storage_error"));
    EXPECT_EQ(rows("SELECT chat_id FROM zolk_history_items"), R"([{"chat_id":"a"}])");
    EXPECT_EQ(rows("SELECT chat_id,stale,event_cursor FROM zolk_history_chats ORDER BY chat_id"),
              R"([{"chat_id":"a","event_cursor":7,"stale":1},{"chat_id":"b","event_cursor":0,"stale":0},)"
              R"({"chat_id":"c","event_cursor":0,"stale":0}])");

    // The store is usable afterwards, and the rest goes through on the next pass.
    std::vector<NativeProjection> const retry{projection("c", Json::array({item}))};
    EXPECT_GT(ZOLK_ASSERT_OK(apply_native_projections(*store, retry)), 0u);
    EXPECT_EQ(history("c"), R"([{"event_cursor":7,"stale":1}])");
}

TEST_F(HistoryProjection, EventIdsAreWholeSigned64BitNumbers)
{
    add_chat("c", "th", "th");
    auto push = [&](Json id, std::string item_id) {
        events["th"].push_back(Json{{"id", std::move(id)},
                                    {"method", "item/completed"},
                                    {"thread_id", "th"},
                                    {"turn_id", "t-" + item_id},
                                    {"data", {{"item_id", item_id}, {"type", "userMessage"}, {"text", item_id}}}});
    };
    push(2.5, "fraction");
    push(std::uint64_t{9'223'372'036'854'775'808u}, "too-large");
    push("3", "text");
    EXPECT_EQ(sync(), 0u);
    push(4.0, "whole");
    EXPECT_GT(sync(), 0u);
    EXPECT_EQ(rows("SELECT item_id FROM zolk_history_items"), R"([{"item_id":"whole"}])");
    EXPECT_EQ(history("c"), R"([{"event_cursor":4,"stale":0}])");
}

}  // namespace
}  // namespace zolk::service
