#include "tool_steps/thread_tool_items.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zolk::tool_steps {
namespace {

Json call_item(std::string id, std::string tool)
{
    return Json{{"id", std::move(id)}, {"server", "zolk_integrations"}, {"tool", std::move(tool)}, {"type", "mcpToolCall"}};
}

Json step(std::string turn, std::string tool, std::string code)
{
    return Json{{"tool", std::move(tool)},
                {"turn", std::move(turn)},
                {"view", {{"arguments", {{"code", std::move(code)}}}}},
                {"wire", "1"}};
}

Json arguments_of(Json const& thread, std::size_t turn, std::size_t item)
{
    return thread["turns"][turn]["items"][item].value("arguments", Json());
}

TEST(EnrichThreadToolItems, TheKthCallOfAToolInATurnTakesTheKthStepOfThatTurnAndTool)
{
    Json detailed = call_item("d", "guion");
    detailed["arguments"] = Json{{"code", "own"}};
    Json thread = {{"id", "t"},
                   {"turns",
                    {{{"id", "u1"},
                      {"items",
                       {call_item("a", "guion"), {{"type", "agentMessage"}}, detailed, call_item("b", "guion"),
                        call_item("c", "aviso_visto")}}},
                     {{"id", "u2"}, {"items", {call_item("e", "guion"), call_item("f", "guion")}}},
                     {{"id", 5}, {"items", {call_item("g", "guion")}}}}}};
    std::vector<Json> const steps{step("u2", "guion", "u2-1"), step("u1", "guion", "u1-1"),
                                  step("u1", "aviso_visto", "u1-aviso"), step("u1", "guion", "u1-2"),
                                  step("u1", "guion", "u1-3"), step("", "guion", "no-id")};
    enrich_thread_tool_items(thread, steps);

    // The detailed call counts as the second guion call of u1 but keeps its own arguments; the third takes the
    // third step of u1.
    EXPECT_EQ(arguments_of(thread, 0, 0), Json({{"code", "u1-1"}}));
    EXPECT_EQ(arguments_of(thread, 0, 2), Json({{"code", "own"}}));
    EXPECT_EQ(arguments_of(thread, 0, 3), Json({{"code", "u1-3"}}));
    EXPECT_EQ(arguments_of(thread, 0, 4), Json({{"code", "u1-aviso"}}));
    EXPECT_FALSE(thread["turns"][0]["items"][1].contains("arguments"));
    // Two guion calls of u2 and one recorded step: the second is left as it came.
    EXPECT_EQ(arguments_of(thread, 1, 0), Json({{"code", "u2-1"}}));
    EXPECT_EQ(thread["turns"][1]["items"][1], call_item("f", "guion"));
    // A turn without a text id reads as the empty id.
    EXPECT_EQ(arguments_of(thread, 2, 0), Json({{"code", "no-id"}}));
}

TEST(EnrichThreadToolItems, NothingChangesWithoutStepsOrWithoutTurns)
{
    Json const thread = {{"turns", {{{"id", "u1"}, {"items", {call_item("a", "guion")}}}}}};
    Json unchanged = thread;
    enrich_thread_tool_items(unchanged, {});
    EXPECT_EQ(unchanged, thread);

    std::vector<Json> const steps{step("u1", "guion", "x")};
    for (Json odd : {Json{{"turns", "u1"}}, Json{{"id", "t"}}, Json::array(), Json{{"turns", {{{"id", "u1"}, {"items", 3}}}}}}) {
        Json const before = odd;
        enrich_thread_tool_items(odd, steps);
        EXPECT_EQ(odd, before);
    }
}

}  // namespace
}  // namespace zolk::tool_steps
