#include "stream_projection/native_overlay.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zolk::stream_projection {
namespace {

Json event(std::uint64_t id, std::string method, std::string turn_id, Json data, std::string generation = "g-old")
{
    return Json{{"id", id},
                {"method", std::move(method)},
                {"thread_id", "th"},
                {"turn_id", std::move(turn_id)},
                {"generation", std::move(generation)},
                {"data", std::move(data)},
                {"received_at_ms", 1000 + id}};
}

std::vector<std::uint64_t> ids_of(std::vector<Json> const& events)
{
    std::vector<std::uint64_t> ids;
    for (auto const& e : events)
        ids.push_back(e["id"].get<std::uint64_t>());
    return ids;
}

TEST(NativeTurnsForTimeline, KeepsApartOnlyOldConnectionsEventsOfTurnsAConfirmedHistoryDoesNotKnow)
{
    std::vector<Json> const events{event(1, "turn/started", "known", Json::object()),
                                   event(2, "turn/started", "unknown", Json::object()),
                                   event(3, "turn/started", "fresh", Json::object(), "g-now")};
    Json chat{{"thread_id", "th"}, {"native_turns", Json::array({Json{{"id", "known"}, {"status", "inProgress"}}})}};

    auto const unconfirmed = native_turns_for_timeline(chat, events, "g-now");
    EXPECT_TRUE(unconfirmed.stale.empty());
    EXPECT_EQ(ids_of(unconfirmed.current), (std::vector<std::uint64_t>{1, 2, 3}));

    chat["history_confirmed"] = true;
    auto const confirmed = native_turns_for_timeline(chat, events, "g-now");
    EXPECT_EQ(ids_of(confirmed.stale), (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(ids_of(confirmed.current), (std::vector<std::uint64_t>{1, 3}));
}

Json chat_with_orders(Json orders)
{
    Json timeline = Json::array();
    for (auto& order : orders)
        timeline.push_back(Json{{"item_id", "own-" + compact_json(order)}, {"turn_id", "own"}, {"order", order}});
    return Json{{"thread_id", "th"}, {"native_timeline", std::move(timeline)}, {"native_turns", Json::array()},
                {"messages", Json::array()}};
}

std::vector<Json> items_started(std::size_t count)
{
    std::vector<Json> events;
    for (std::size_t i = 0; i < count; ++i)
        events.push_back(event(i + 1, "item/started", "old", Json{{"item_id", "p" + std::to_string(i)}}));
    return events;
}

TEST(ProjectNativeMessages, PutsTheOrphanedEventsJustBeforeTheChatsEarliestEntry)
{
    struct Case {
        Json orders;
        std::size_t projected;
        std::string expected;
    };
    std::vector<Case> const cases{
        {Json::array({10, 11}), 2, "[8,9,10,11]"},
        {Json::array({0.5, 1.5}), 1, "[-0.5,0.5,1.5]"},
        {Json::array({"x", nullptr}), 1, "[0,1,2]"},
    };
    for (auto const& c : cases) {
        Json chat = chat_with_orders(c.orders);
        project_native_messages(chat, items_started(c.projected));
        Json orders = Json::array();
        for (auto const& entry : chat["native_timeline"])
            orders.push_back(entry["order"]);
        EXPECT_EQ(compact_json(orders), c.expected) << compact_json(c.orders);
        EXPECT_EQ(chat["native_timeline"][0]["item_id"], "p0");
    }

    Json untouched = chat_with_orders(Json::array({1}));
    Json const before = untouched;
    project_native_messages(untouched, {});
    EXPECT_EQ(untouched, before);
}

TEST(ProjectNativeMessages, MarksTheProjectedTurnsThatNeverFinishedAsInterrupted)
{
    Json chat = chat_with_orders(Json::array());
    std::vector<Json> const stale{event(1, "turn/started", "cut", Json{{"status", "inProgress"}}),
                                  event(2, "turn/completed", "failed", Json{{"status", "failed"}}),
                                  event(3, "item/started", "cut", Json{{"item_id", "m"}, {"type", "userMessage"},
                                                                       {"text", "hola"}})};
    project_native_messages(chat, stale);
    ASSERT_EQ(chat["native_turns"].size(), 2u);
    EXPECT_EQ(chat["native_turns"][0]["status"], "interrupted");
    EXPECT_EQ(chat["native_turns"][1]["status"], "failed");
    ASSERT_EQ(chat["messages"].size(), 1u);
    EXPECT_EQ(chat["messages"][0]["body"], "hola");
}

Json live(std::string item, std::string turn, std::uint64_t first_event_id, Json extra = Json::object())
{
    Json record{{"thread_id", "th"}, {"item_id", std::move(item)}, {"turn_id", std::move(turn)},
                {"first_event_id", first_event_id}, {"type", "agentMessage"}, {"completed", false}};
    record.update(extra);
    return record;
}

TEST(MergeNativeIntoChat, FoldsTheLiveRecordsOfOpenTurnsInTheOrderTheyBegan)
{
    Json chat{{"thread_id", "th"},
              {"native_terminal_turn_ids", Json::array({"done"})},
              {"native_timeline", Json::array({Json{{"item_id", "a"}, {"turn_id", "t"}, {"order", 0}},
                                               Json{{"item_id", "b"}, {"turn_id", "other"}, {"order", 1}}})},
              {"messages", Json::array()}};
    std::vector<Json> const records{
        live("a", "t", 9, {{"body", "segundo"}}),
        live("a", "t", 4, {{"body", "primero"}}),
        live("b", "t", 5, {{"body", "de otro turno"}}),
        live("img", "t", 6, {{"type", "imageGeneration"}, {"image_result", {{"path", "x.png"}}}}),
        live("late", "done", 7, {{"body", "tarde"}}),
        live("elsewhere", "t", 8, {{"body", "x"}, {"thread_id", "other-thread"}}),
    };
    merge_native_into_chat(chat, records);

    Json const& timeline = chat["native_timeline"];
    ASSERT_EQ(timeline.size(), 3u);
    EXPECT_EQ(timeline[0]["body"], "segundo");
    EXPECT_EQ(timeline[0]["text"], "segundo");
    EXPECT_FALSE(timeline[1].contains("body"));
    EXPECT_EQ(timeline[2]["item_id"], "img");
    EXPECT_EQ(timeline[2]["order"], 2);
    ASSERT_EQ(chat["messages"].size(), 2u);
    EXPECT_EQ(chat["messages"][0]["item_id"], "a");
    EXPECT_EQ(chat["messages"][0]["body"], "segundo");
    EXPECT_EQ(chat["messages"][1]["item_id"], "b");
}

}  // namespace
}  // namespace zolk::stream_projection
