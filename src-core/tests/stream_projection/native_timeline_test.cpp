#include "stream_projection/native_timeline.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zolk::stream_projection {
namespace {

// A harness event of thread "th" as the harness numbers it.
Json event(std::uint64_t id, std::string method, std::string turn_id, Json data, std::uint64_t received_at_ms)
{
    return Json{{"id", id},           {"method", std::move(method)}, {"thread_id", "th"},
                {"turn_id", turn_id}, {"data", std::move(data)},     {"received_at_ms", received_at_ms}};
}

Json empty_chat(Json thread_id = "th")
{
    return Json{{"thread_id", std::move(thread_id)},
                {"native_timeline", Json::array()},
                {"native_turns", Json::array()},
                {"messages", Json::array()}};
}

Json entries_with_orders(std::vector<Json> orders)
{
    Json entries = Json::array();
    for (auto& order : orders)
        entries.push_back(order.is_null() ? Json::object() : Json{{"order", std::move(order)}});
    return entries;
}

TEST(NextTimelineOrder, IsOnePastTheLargestOrderOrTheEntryCount)
{
    struct Case {
        std::vector<Json> orders;  // null: an entry without an order
        std::string expected;     // compact JSON, so the number's kind shows
    };
    std::vector<Case> const cases{
        {{}, "0"},
        {{nullptr, nullptr, nullptr}, "3"},
        {{2, 7}, "8"},
        {{7, std::uint64_t{2}}, "8"},
        {{2.5}, "3.5"},
        {{-1}, "0.0"},
        {{-3.5, -1.25}, "-0.25"},
        {{4.0}, "5"},
        {{"9", 1}, "2"},
        {{nullptr, "x"}, "2"},
    };
    for (auto const& c : cases) {
        Json const order = next_timeline_order(entries_with_orders(c.orders));
        EXPECT_EQ(compact_json(order), c.expected) << compact_json(entries_with_orders(c.orders));
        EXPECT_EQ(order.is_number_float(), c.expected.find('.') != std::string::npos) << c.expected;
    }
}

TEST(TerminalTurnIds, ListsTheFinishedTurnsWithTextIds)
{
    Json const turns = Json::array({{{"id", "a"}, {"status", "completed"}},
                                    {{"id", "b"}, {"status", "inProgress"}},
                                    {{"id", "c"}, {"status", "failed"}},
                                    {{"id", 4}, {"status", "failed"}},
                                    {{"id", "d"}, {"status", "Interrupted"}},
                                    {{"id", "e"}, {"status", "interrupted"}}});
    EXPECT_EQ(terminal_turn_ids(turns), (std::vector<std::string>{"a", "c", "e"}));
    EXPECT_TRUE(terminal_turn_ids(Json()).empty());
}

TEST(BuildNativeTimeline, AChatWithoutAThreadGetsNoEntriesButItsCursor)
{
    Json chat = empty_chat(nullptr);
    std::vector<Json> const events{event(7, "turn/started", "t1", Json::object(), 100)};
    build_native_timeline(chat, events);
    EXPECT_EQ(compact_json(chat),
              R"({"messages":[],"native_timeline":[],"native_turns":[],"thread_id":null,"timeline_cursor":7})");
}

TEST(BuildNativeTimeline, TurnTimesComeFromTheEngineOrElseFromArrival)
{
    Json chat = empty_chat();
    std::vector<Json> const events{
        event(1, "turn/started", "t1", {{"status", "inProgress"}}, 100),
        event(2, "turn/completed", "t1", {{"status", "completed"}}, 900),
        event(3, "turn/started", "t2", {{"status", "inProgress"}, {"started_at_ms", 1000}}, 1100),
        event(4, "turn/completed", "t2", {{"status", "completed"}, {"completed_at_ms", 2000}, {"duration_ms", 1000}},
              2100),
        event(5, "thread/other", "t2", Json::object(), 2200),
    };
    build_native_timeline(chat, events);
    EXPECT_EQ(compact_json(chat["native_turns"]),
              R"([{"completed_at_ms":900,"duration_source":"observed_lifecycle","id":"t1",)"
              R"("observed_completed_at_ms":900,"observed_started_at_ms":100,"started_at_ms":100,)"
              R"("status":"completed"},)"
              R"({"completed_at_ms":2000,"duration_ms":1000,"id":"t2","observed_completed_at_ms":2100,)"
              R"("observed_started_at_ms":1100,"started_at_ms":1000,"status":"completed"}])");
    EXPECT_EQ(chat["timeline_cursor"], 5);
}

TEST(BuildNativeTimeline, ATerminalTurnKeepsItsStatusAndIgnoresItsItems)
{
    Json chat = empty_chat();
    chat["history_confirmed"] = true;
    chat["native_turns"] = Json::array({{{"id", "t1"}, {"status", "completed"}}, {{"id", "t0"}, {"status", "failed"}}});
    std::vector<Json> const events{
        event(1, "turn/started", "t1", {{"status", "inProgress"}}, 100),
        event(2, "item/completed", "t1", {{"item_id", "i1"}, {"type", "agentMessage"}, {"text", "tarde"}}, 200),
    };
    build_native_timeline(chat, events);
    EXPECT_EQ(chat["native_turns"][0]["status"], "completed");
    EXPECT_EQ(chat["native_timeline"], Json::array());
    EXPECT_EQ(chat["messages"], Json::array());
    EXPECT_EQ(compact_json(chat["native_terminal_turn_ids"]), R"(["t0","t1"])");
}

TEST(BuildNativeTimeline, DeltasJoinIntoTheStartedMessageUntilItCompletes)
{
    Json chat = empty_chat();
    std::vector<Json> events{
        event(1, "item/started", "t1", {{"item_id", "i1"}, {"type", "agentMessage"}, {"text", ""}}, 100),
        event(2, "item/agentMessage/delta", "t1", {{"item_id", "i1"}, {"delta", "Hola"}}, 110),
        event(3, "item/agentMessage/delta", "t1", {{"item_id", "i1"}, {"delta", " mundo"}}, 120),
        event(4, "item/agentMessage/delta", "t1", {{"item_id", "i2"}, {"delta", "sin inicio"}}, 125),
    };
    build_native_timeline(chat, events);
    ASSERT_EQ(chat["native_timeline"].size(), 2u);  // the lone delta makes an empty entry, nothing more
    Json const& entry = chat["native_timeline"][0];
    EXPECT_EQ(compact_json(entry), R"({"body":"Hola mundo","completed":false,"id":"i1","item_id":"i1","order":0,)"
                                   R"("role":"assistant","source":"native_stream","started_at_ms":100,)"
                                   R"("text":"Hola mundo","turn_id":"t1","type":"agentMessage"})");
    EXPECT_EQ(compact_json(chat["native_timeline"][1]),
              R"({"id":"i2","item_id":"i2","order":1,"source":"native_stream","turn_id":"t1"})");
    EXPECT_EQ(chat["messages"].size(), 1u);

    events.push_back(event(5, "item/completed", "t1", {{"item_id", "i1"}, {"type", "agentMessage"},
                                                       {"text", "Hola mundo."}, {"phase", "final_answer"}},
                           130));
    Json again = empty_chat();
    build_native_timeline(again, events);
    Json const& done = again["native_timeline"][0];
    EXPECT_EQ(done["body"], "Hola mundo.");
    EXPECT_EQ(done["text"], "Hola mundo.");
    EXPECT_EQ(done["completed"], true);
    EXPECT_EQ(done["completed_at_ms"], 130);
    EXPECT_EQ(done["phase"], "final_answer");
}

TEST(BuildNativeTimeline, AnItemIdOfAnotherTurnChangesNothing)
{
    Json chat = empty_chat();
    chat["native_timeline"] = Json::array({{{"id", "i1"}, {"item_id", "i1"}, {"turn_id", "t0"}, {"order", 4}}});
    Json const before = chat["native_timeline"];
    std::vector<Json> const events{
        event(1, "item/completed", "t1", {{"item_id", "i1"}, {"type", "userMessage"}, {"text", "otro"}}, 100)};
    build_native_timeline(chat, events);
    EXPECT_EQ(chat["native_timeline"], before);
    EXPECT_EQ(chat["messages"], Json::array());
}

TEST(BuildNativeTimeline, AStreamedUserMessageReplacesItsMessageInsteadOfRepeatingIt)
{
    Json chat = empty_chat();
    chat["messages"] = Json::array({{{"item_id", "u1"}, {"turn_id", "t1"}, {"body", "viejo"}},
                                    {{"item_id", "u2"}, {"turn_id", "t0"}, {"body", "de otro turno"}}});
    std::vector<Json> const events{
        event(1, "item/completed", "t1", {{"item_id", "u1"}, {"type", "userMessage"}, {"text", "hola"}}, 100),
        event(2, "item/completed", "t1", {{"item_id", "u2"}, {"type", "userMessage"}, {"text", "choca"}}, 110),
        event(3, "item/completed", "t1", {{"item_id", "u3"}, {"type", "userMessage"}, {"text", "nuevo"}}, 120),
        event(4, "item/completed", "t1", {{"item_id", "c1"}, {"type", "commandExecution"}, {"command", "ls"}}, 130),
    };
    build_native_timeline(chat, events);
    ASSERT_EQ(chat["messages"].size(), 3u);
    EXPECT_EQ(chat["messages"][0]["body"], "hola");
    EXPECT_EQ(chat["messages"][0]["role"], "user");
    EXPECT_EQ(chat["messages"][0]["source"], "native_stream");
    EXPECT_EQ(chat["messages"][1]["body"], "de otro turno");
    EXPECT_EQ(chat["messages"][2]["body"], "nuevo");
    ASSERT_EQ(chat["native_timeline"].size(), 4u);
    EXPECT_EQ(chat["native_timeline"][3]["command"], "ls");
}

}  // namespace
}  // namespace zolk::stream_projection
