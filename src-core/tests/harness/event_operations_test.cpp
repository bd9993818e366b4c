#include "harness/turns/event_operations.hpp"

#include <gtest/gtest.h>

namespace zolk::harness {
namespace {

TEST(AgentMessageEntry, MakesTheRecordOnceAndAnswersItUntouchedAfterwards)
{
    std::map<std::string, Json, std::less<>> records;
    Json const data = {{"text", "Hola"}, {"phase", "final"}};
    Json& made = agent_message_entry(records, "k", {"t1", std::nullopt, "item-1", data, 7});
    EXPECT_TRUE(json_strict_equal(made, Json{{"thread_id", "t1"},
                                             {"turn_id", nullptr},
                                             {"item_id", "item-1"},
                                             {"type", "agentMessage"},
                                             {"role", "assistant"},
                                             {"body", "Hola"},
                                             {"phase", "final"},
                                             {"first_event_id", 7},
                                             {"completed", true}}))
        << made;
    made["body"] = "changed";
    Json const other = {{"text", 3}};
    Json const& again = agent_message_entry(records, "k", {"t1", "turn-1", "item-1", other, 9});
    EXPECT_EQ(again["body"], "changed");
    EXPECT_EQ(agent_message_entry(records, "k2", {"t1", "turn-1", "item-2", other, 9})["body"], "");
}

TEST(EventTurnId, PrefersTheExplicitTurnThenTheParametersTurn)
{
    Json const params = {{"turn", {{"id", "from-params"}}}};
    EXPECT_EQ(event_turn_id("explicit", params), "explicit");
    EXPECT_EQ(event_turn_id(std::nullopt, params), "from-params");
    EXPECT_EQ(event_turn_id(std::nullopt, Json{{"turn", {{"id", 4}}}}), std::nullopt);
    EXPECT_EQ(event_turn_id(std::nullopt, nullptr), std::nullopt);
}

}  // namespace
}  // namespace zolk::harness
