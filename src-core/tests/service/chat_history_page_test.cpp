#include "service/views/chat_history_page.hpp"

#include <cstdio>

#include <gtest/gtest.h>

#include "history_store/history_fill.hpp"
#include "history_store/superseded_turns.hpp"
#include "service_fixture.hpp"

namespace zolk::service {
namespace {

using zolk::testing::is_error;

std::string turn_id(int n)
{
    char id[32];
    std::snprintf(id, sizeof id, "turn-%02d", n);
    return id;
}

struct ChatHistoryPage : testing::OpenServiceFixture {
    // A chat of `count` stored turns, each a person's message, a command and the agent's answer.
    void store_turns(int count)
    {
        exec(kInsertChat, "c1", "Chat", "t1", "ready", 1);
        exec("INSERT INTO desktop_activity(chat_id,kind,text,created_at) VALUES('c1','note','x',1)");
        std::vector<Json> items;
        std::vector<Json> turns;
        for (int n = 0; n < count; ++n) {
            std::string const turn = turn_id(n);
            items.push_back(Json{{"turn_id", turn}, {"item_id", "u"}, {"role", "user"}, {"type", "userMessage"},
                                 {"text", "<i>pregunta</i> " + turn}});
            items.push_back(Json{{"turn_id", turn}, {"item_id", "c"}, {"type", "commandExecution"}});
            items.push_back(Json{{"turn_id", turn}, {"item_id", "a"}, {"role", "assistant"}, {"text", "respuesta"}});
            turns.push_back(Json{{"id", turn}, {"engine_state", "completed"}});
        }
        ZOLK_ASSERT_OK(history_store::mark_history_filled(service->store(), "c1", "t1", items, turns, 1));
    }

    void add_action(std::string const& id, std::string const& turn, double at)
    {
        exec("INSERT INTO desktop_actions(id,chat_id,kind,payload_hash,status,turn_id,outcome,created_at,updated_at) "
             "VALUES(?1,'c1','turn','h','completed',?2,NULL,?3,?3)",
             id, turn, at);
    }

    static std::vector<std::string> turn_ids(Json const& page)
    {
        std::vector<std::string> ids;
        for (auto const& turn : page["native_turns"])
            ids.push_back(turn["id"].get<std::string>());
        return ids;
    }

};

TEST_F(ChatHistoryPage, PagesBackThroughTheStoredTurnsByCursor)
{
    store_turns(75);

    // The newest page of 30 turns ends before turn 45; the older pages follow it back to the first turn.
    struct Expected {
        std::string before;
        std::size_t turns;
        std::string oldest;
        bool has_more;
    };
    std::vector<Expected> const pages{{"turn-45", 30, "turn-15", true}, {"turn-15", 15, "turn-00", false}};
    for (auto const& expected : pages) {
        Json const page = ZOLK_ASSERT_OK(chat_history_page(*service, "c1", 30, expected.before));
        EXPECT_EQ(page["native_turns"].size(), expected.turns) << expected.before;
        EXPECT_EQ(page["native_timeline"].size(), expected.turns * 3) << expected.before;
        EXPECT_EQ(page["messages"].size(), expected.turns * 2) << expected.before;
        EXPECT_EQ(compact_json(page["history_page"]),
                  compact_json(Json{{"before", expected.oldest}, {"has_more", expected.has_more},
                                    {"turns", expected.turns}}));
        EXPECT_EQ(page["native_turns"].front()["id"], expected.oldest);
        EXPECT_EQ(page["older_page"], true);
        EXPECT_EQ(page["history_source"], "codex");
        EXPECT_EQ(page["history_confirmed"], true);
        for (auto const* gone : {"activity", "timeline_cursor", "event_cursor", "native_activity"})
            EXPECT_FALSE(page.contains(gone)) << gone;
        EXPECT_EQ(page["superseded_turns"], Json::array());
        EXPECT_EQ(page["edited_operations"], Json::array());
    }

    // Only the person's and the agent's entries are messages; texts stay as they were stored.
    Json const last = ZOLK_ASSERT_OK(chat_history_page(*service, "c1", 30, "turn-15"));
    EXPECT_EQ(last["messages"][0]["text"], "<i>pregunta</i> turn-00");
    EXPECT_EQ(last["messages"][1]["role"], "assistant");
    EXPECT_EQ(last["native_timeline"][1]["type"], "commandExecution");

    // A cursor that names no stored turn gives an empty page.
    Json const empty = ZOLK_ASSERT_OK(chat_history_page(*service, "c1", 30, "turn-99"));
    EXPECT_EQ(compact_json(empty["history_page"]), R"({"before":null,"has_more":false,"turns":0})");
    EXPECT_EQ(empty["native_timeline"], Json::array());
    EXPECT_EQ(empty["messages"], Json::array());

    EXPECT_TRUE(is_error(chat_history_page(*service, "missing", 30, "turn-45"), "not_found", 404,
                         "Este chat no existe."));
}

TEST_F(ChatHistoryPage, LeavesOutSupersededTurnsAndLinksTheRestToTheirOperations)
{
    store_turns(6);
    add_action("op-2", "turn-02", 2);
    add_action("op-3", "turn-03", 3);
    add_action("op-edit", "turn-06", 6);
    ZOLK_ASSERT_OK(history_store::record_superseded_turn(service->store(), "c1", "turn-03", "op-edit"));

    Json const page = ZOLK_ASSERT_OK(chat_history_page(*service, "c1", 10, "turn-05"));
    EXPECT_EQ(turn_ids(page), (std::vector<std::string>{"turn-00", "turn-01", "turn-02", "turn-04"}));
    for (auto const* key : {"messages", "native_timeline", "actions"}) {
        for (auto const& element : page[key])
            EXPECT_NE(element.value("turn_id", ""), "turn-03") << key;
    }
    EXPECT_EQ(page["actions"].size(), 2u);
    EXPECT_EQ(page["superseded_turns"], Json::array({"turn-03"}));
    EXPECT_EQ(page["edited_operations"], Json::array({"op-edit"}));
    // The only user item of a turn with one operation is linked to it.
    EXPECT_EQ(page["messages"][4]["turn_id"], "turn-02");
    EXPECT_EQ(page["messages"][4]["client_id"], "op-2");
    EXPECT_FALSE(page["messages"][0].contains("client_id"));
}

TEST_F(ChatHistoryPage, DroppingSupersededTurnsFiltersEveryList)
{
    exec(kInsertChat, "c1", "Chat", "t1", "ready", 1);
    Json answer{{"messages", Json::array({Json{{"turn_id", "x"}}, Json{{"turn_id", "y"}}, Json{{"turn_id", 1}}})},
                {"native_timeline", Json::array({Json{{"turn_id", "x"}}})},
                {"actions", Json::array({Json{{"id", "op"}, {"turn_id", "x"}}})},
                {"native_turns", Json::array({Json{{"id", "x"}}, Json{{"id", "y"}}})}};
    Json untouched = answer;
    ZOLK_ASSERT_OK(drop_superseded_turns(*service, "c1", untouched));
    EXPECT_EQ(untouched["native_turns"].size(), 2u);
    EXPECT_EQ(untouched["superseded_turns"], Json::array());

    ZOLK_ASSERT_OK(history_store::record_superseded_turn(service->store(), "c1", "x", "op-edit"));
    ZOLK_ASSERT_OK(drop_superseded_turns(*service, "c1", answer));
    EXPECT_EQ(compact_json(answer["messages"]), R"([{"turn_id":"y"},{"turn_id":1}])");
    EXPECT_EQ(answer["native_timeline"], Json::array());
    EXPECT_EQ(answer["actions"], Json::array());
    EXPECT_EQ(compact_json(answer["native_turns"]), R"([{"id":"y"}])");
}

}  // namespace
}  // namespace zolk::service
