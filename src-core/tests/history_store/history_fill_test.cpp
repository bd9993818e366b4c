#include "history_store/history_fill.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "app_store/store_fixture.hpp"
#include "foundation/json.hpp"
#include "sqlite/database.hpp"

namespace zolk::history_store {
namespace {

Json item(std::string_view turn_id, std::string_view item_id, Json extra = Json::object())
{
    extra["turn_id"] = turn_id;
    extra["item_id"] = item_id;
    return extra;
}

using Items = std::vector<Json>;

Json turn(std::string_view id, std::string_view status = "completed") { return Json{{"id", id}, {"status", status}}; }

struct HistoryFill : app_store::testing::StoreFixture {
    // Rows changed on the store's connection since it opened.
    int total_changes()
    {
        auto lock = store->lock();
        EXPECT_TRUE(lock.has_value());
        return sqlite3_total_changes(lock->db().raw());
    }

    Result<void> write(std::vector<Json> const& items, std::vector<Json> const& turns = {})
    {
        auto lock = ZOLK_TRY(store->lock());
        return write_history_entries(lock.db(), "c", items, turns);
    }

    Result<void> apply(std::vector<Json> const& items, std::int64_t cursor, bool stale)
    {
        auto lock = ZOLK_TRY(store->lock());
        return apply_history_events(lock.db(), "c", items, {}, cursor, stale);
    }

    std::string item_places() { return rows("SELECT turn_id,item_id,seq FROM zolk_history_items ORDER BY seq,rowid"); }
    std::string chat_row() { return rows("SELECT thread_id,stale,event_cursor,filled_at FROM zolk_history_chats"); }

    void add_message(std::string_view id, std::string_view role, std::string_view origin, std::string_view item_id,
                     std::string_view turn_id, double created_at)
    {
        auto const nullable = [](std::string_view v) {
            return v.empty() ? std::string("NULL") : "'" + std::string(v) + "'";
        };
        exec("INSERT INTO desktop_messages(id,chat_id,role,body,item_id,turn_id,origin,created_at) VALUES('" +
             std::string(id) + "','c','" + std::string(role) + "','body of " + std::string(id) + "'," +
             nullable(item_id) + "," + nullable(turn_id) + ",'" + std::string(origin) + "'," +
             std::to_string(created_at) + ")");
    }

    void add_operation(std::string_view id, std::string_view status, std::string_view turn_id, double updated_at)
    {
        exec("INSERT INTO desktop_actions(id,chat_id,kind,payload_hash,status,turn_id,created_at,updated_at) VALUES('" +
             std::string(id) + "','c','send','h','" + std::string(status) + "'," +
             (turn_id.empty() ? std::string("NULL") : "'" + std::string(turn_id) + "'") + ",1," +
             std::to_string(updated_at) + ")");
    }
};

TEST_F(HistoryFill, FirstFillNumbersRowsAndARepeatedFillOnlyTouchesTheChatRow)
{
    std::vector<Json> const items{item("t1", "a", {{"text", "hola"}}), item("t1", "b"), item("t2", "c")};
    std::vector<Json> const turns{turn("t1"), turn("t2")};
    ZOLK_ASSERT_OK(mark_history_filled(*store, "c", "th-1", items, turns, 7));
    EXPECT_EQ(item_places(),
              R"([{"item_id":"a","seq":1.0,"turn_id":"t1"},{"item_id":"b","seq":2.0,"turn_id":"t1"},)"
              R"({"item_id":"c","seq":3.0,"turn_id":"t2"}])");
    EXPECT_EQ(rows("SELECT turn_id,seq,entry FROM zolk_history_turns ORDER BY seq"),
              R"([{"entry":"{\"id\":\"t1\",\"status\":\"completed\"}","seq":1.0,"turn_id":"t1"},)"
              R"({"entry":"{\"id\":\"t2\",\"status\":\"completed\"}","seq":2.0,"turn_id":"t2"}])");
    EXPECT_EQ(rows("SELECT entry FROM zolk_history_items WHERE item_id='a'"),
              R"([{"entry":"{\"item_id\":\"a\",\"text\":\"hola\",\"turn_id\":\"t1\"}"}])");
    EXPECT_EQ(chat_row(), R"([{"event_cursor":7,"filled_at":1700000000.0,"stale":0,"thread_id":"th-1"}])");

    // Same entries, a later time, another thread and an older cursor: only the chat row changes, and the cursor
    // stays where it was.
    exec("UPDATE zolk_history_chats SET stale=1");
    clock.advance_ms(2500);
    int const before = total_changes();
    ZOLK_ASSERT_OK(mark_history_filled(*store, "c", "th-2", items, turns, 3));
    EXPECT_EQ(total_changes() - before, 1);
    EXPECT_EQ(chat_row(), R"([{"event_cursor":7,"filled_at":1700000002.5,"stale":0,"thread_id":"th-2"}])");

    ZOLK_ASSERT_OK(mark_history_filled(*store, "c", "th-2", items, turns, 9));
    EXPECT_EQ(rows("SELECT event_cursor FROM zolk_history_chats"), R"([{"event_cursor":9}])");
}

TEST_F(HistoryFill, NewEntriesArePlacedAmongTheStoredOnesByListOrder)
{
    ZOLK_ASSERT_OK(write({item("t", "A"), item("t", "B"), item("t", "C")}));
    ZOLK_ASSERT_OK(
        write({item("t", "A"), item("t", "X"), item("t", "B"), item("t", "Y"), item("t", "C"), item("t", "Z")}));
    ZOLK_ASSERT_OK(write({item("t", "W"), item("t", "A")}));
    // Against the stored order: the new entry goes after every stored row.
    ZOLK_ASSERT_OK(write({item("t", "B"), item("t", "V"), item("t", "A")}));
    EXPECT_EQ(rows("SELECT item_id,seq FROM zolk_history_items ORDER BY seq"),
              R"([{"item_id":"W","seq":0.0},{"item_id":"A","seq":1.0},{"item_id":"X","seq":1.5},)"
              R"({"item_id":"B","seq":2.0},{"item_id":"Y","seq":2.5},{"item_id":"C","seq":3.0},)"
              R"({"item_id":"Z","seq":4.0},{"item_id":"V","seq":5.0}])");
}

TEST_F(HistoryFill, MergeKeepsStoredMembersThatTheNewEntryLeavesOutOrNulls)
{
    ZOLK_ASSERT_OK(write({item("t", "a", {{"status", "inProgress"}, {"text", "ho"}, {"tool", "x"}})}));
    ZOLK_ASSERT_OK(write({item("t", "a", {{"status", "completed"}, {"text", nullptr}})}));
    EXPECT_EQ(
        rows("SELECT entry FROM zolk_history_items"),
        R"([{"entry":"{\"item_id\":\"a\",\"status\":\"completed\",\"text\":\"ho\",\"tool\":\"x\",\"turn_id\":\"t\"}"}])");

    struct Case {
        char const* stored;
        char const* incoming;
        char const* merged;
    };
    Case const cases[] = {
        {R"({"a":1,"b":2})", R"({"b":null,"c":3})", R"({"a":1,"b":2,"c":3})"},
        {R"("text")", R"({"a":1})", R"({"a":1})"},
        {R"(null)", R"({"a":1})", R"({"a":1})"},
        {R"({"a":1})", R"([1])", R"([1])"},
    };
    for (auto const& c : cases)
        EXPECT_TRUE(json_strict_equal(merge_history_entry(Json::parse(c.stored), Json::parse(c.incoming)),
                                      Json::parse(c.merged)))
            << c.stored << " + " << c.incoming;

    // A stored entry that is not JSON counts as null and is replaced whole; an integer never equals a float.
    exec("UPDATE zolk_history_items SET entry='{broken'");
    ZOLK_ASSERT_OK(write({item("t", "a", {{"n", 1}})}));
    int const before = total_changes();
    ZOLK_ASSERT_OK(write({item("t", "a", {{"n", 1.0}})}));
    EXPECT_EQ(total_changes() - before, 1);
    EXPECT_EQ(rows("SELECT entry FROM zolk_history_items"),
              R"([{"entry":"{\"item_id\":\"a\",\"n\":1.0,\"turn_id\":\"t\"}"}])");
}

TEST_F(HistoryFill, EntriesWithoutTheirKeysAreSkipped)
{
    std::vector<Json> const items{Json{{"turn_id", "t"}}, Json{{"turn_id", ""}, {"item_id", "x"}},
                                  Json{{"turn_id", 3}, {"item_id", "x"}}, Json("plain"), item("t", "kept")};
    std::vector<Json> const turns{Json{{"id", ""}}, Json{{"status", "completed"}}, turn("t")};
    ZOLK_ASSERT_OK(write(items, turns));
    EXPECT_EQ(rows("SELECT item_id FROM zolk_history_items"), R"([{"item_id":"kept"}])");
    EXPECT_EQ(rows("SELECT turn_id FROM zolk_history_turns"), R"([{"turn_id":"t"}])");
    EXPECT_EQ(key_match_clause("turn_id,item_id", 2), "turn_id=?2 AND item_id=?3");
}

TEST_F(HistoryFill, EngineEventsApplyOnlyToFilledChatsAndNeverMoveTheCursorBack)
{
    ZOLK_ASSERT_OK(apply({item("t", "early")}, 5, true));
    EXPECT_EQ(rows("SELECT item_id FROM zolk_history_items"), "[]");
    EXPECT_EQ(chat_row(), "[]");

    ZOLK_ASSERT_OK(mark_history_filled(*store, "c", "th", std::vector<Json>{}, std::vector<Json>{}, 10));
    ZOLK_ASSERT_OK(apply({item("t", "a")}, 10, false));
    EXPECT_EQ(rows("SELECT item_id FROM zolk_history_items"), R"([{"item_id":"a"}])");
    EXPECT_EQ(rows("SELECT stale,event_cursor FROM zolk_history_chats"), R"([{"event_cursor":10,"stale":0}])");
    ZOLK_ASSERT_OK(apply({}, 4, true));
    EXPECT_EQ(rows("SELECT stale,event_cursor FROM zolk_history_chats"), R"([{"event_cursor":10,"stale":1}])");
    ZOLK_ASSERT_OK(apply({}, 12, false));
    EXPECT_EQ(rows("SELECT stale,event_cursor FROM zolk_history_chats"), R"([{"event_cursor":12,"stale":1}])");
}

TEST_F(HistoryFill, FirstFillAddsTheChatsOwnMessagesThatTheEngineLacks)
{
    add_chat("c");
    // An earlier thread's turn the engine no longer holds: the person's message and the answer.
    add_operation("op-old", "completed", "t-old", 1);
    add_message("op-old", "user", "user", "", "t-old", 1);
    add_message("m-answer", "assistant", "codex", "i-answer", "t-old", 2);
    // A stopped send that never got a turn.
    add_operation("op-stopped", "stopping", "", 3);
    add_message("op-stopped", "user", "user", "", "", 3);
    // Covered by the engine: by turn, and by item.
    add_message("m-known-turn", "assistant", "codex", "", "t1", 4);
    add_message("m-known-item", "assistant", "native_history", "a1", "t-elsewhere", 5);
    // Still under way, no engine item yet.
    add_operation("op-running", "running", "", 6);
    add_message("op-running", "user", "user", "", "", 6);

    std::vector<Json> const items{item("t1", "a1", {{"text", "engine"}})};
    std::vector<Json> const turns{turn("t1")};
    ZOLK_ASSERT_OK(mark_history_filled(*store, "c", "th", items, turns, 1));

    EXPECT_EQ(item_places(),
              R"([{"item_id":"op-old","seq":1.0,"turn_id":"t-old"},{"item_id":"i-answer","seq":2.0,"turn_id":"t-old"},)"
              R"({"item_id":"op-stopped","seq":3.0,"turn_id":"zolk-stored-op-stopped"},)"
              R"({"item_id":"a1","seq":4.0,"turn_id":"t1"}])");
    EXPECT_EQ(rows("SELECT entry FROM zolk_history_turns ORDER BY seq"),
              R"([{"entry":"{\"id\":\"t-old\",\"status\":\"completed\"}"},)"
              R"({"entry":"{\"id\":\"zolk-stored-op-stopped\",\"status\":\"interrupted\"}"},)"
              R"({"entry":"{\"id\":\"t1\",\"status\":\"completed\"}"}])");
    auto const entries = Json::parse(rows("SELECT entry FROM zolk_history_items ORDER BY seq LIMIT 2"));
    EXPECT_TRUE(json_strict_equal(Json::parse(entries[0]["entry"].get<std::string>()), Json::parse(R"({
        "id":"op-old","item_id":"op-old","type":"userMessage","role":"user","body":"body of op-old",
        "text":"body of op-old","turn_id":"t-old","origin":"user","source":"zolk_store","client_id":"op-old",
        "created_at":1.0})")));
    EXPECT_TRUE(json_strict_equal(Json::parse(entries[1]["entry"].get<std::string>())["client_id"], Json(nullptr)));

    // Later fills add no local entries, even for messages that appear afterwards.
    add_message("m-late", "assistant", "codex", "i-late", "t-late", 7);
    int const before = total_changes();
    ZOLK_ASSERT_OK(mark_history_filled(*store, "c", "th", items, turns, 1));
    EXPECT_EQ(total_changes() - before, 1);
}

TEST_F(HistoryFill, MessagesWithoutAnyTurnGiveNoLocalEntries)
{
    add_chat("c");
    add_message("m-1", "assistant", "codex", "", "", 1);
    add_message("m-2", "user", "user", "", "", 2);
    ZOLK_ASSERT_OK(mark_history_filled(*store, "c", "th", Items{item("t1", "a1")}, Items{turn("t1")}, 1));
    EXPECT_EQ(rows("SELECT item_id FROM zolk_history_items"), R"([{"item_id":"a1"}])");
}

TEST_F(HistoryFill, AFailureAfterTheItemsWereWrittenLeavesNothingOfTheFill)
{
    // Two new turn entries with one key break the table's primary key after the items were written.
    auto const failed =
        mark_history_filled(*store, "c", "th", Items{item("t1", "a1")}, Items{turn("t1"), turn("t1")}, 1);
    EXPECT_TRUE(zolk::testing::is_error(failed, "storage_error", 500, kStorageErrorMessage));
    EXPECT_EQ(rows("SELECT item_id FROM zolk_history_items"), "[]");
    EXPECT_EQ(chat_row(), "[]");
    ZOLK_ASSERT_OK(mark_history_filled(*store, "c", "th", Items{item("t1", "a1")}, Items{turn("t1")}, 1));
    EXPECT_EQ(rows("SELECT item_id FROM zolk_history_items"), R"([{"item_id":"a1"}])");
}

}  // namespace
}  // namespace zolk::history_store
