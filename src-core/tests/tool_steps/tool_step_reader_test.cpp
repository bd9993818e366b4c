#include "tool_steps/tool_step_reader.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zolk::tool_steps {
namespace {

Json call_item(std::string tool)
{
    return Json{{"id", "i1"}, {"server", "zolk_integrations"}, {"tool", std::move(tool)}, {"type", "mcpToolCall"}};
}

Json step(std::string turn, std::string tool, Json view)
{
    return Json{{"tool", std::move(tool)}, {"turn", std::move(turn)}, {"view", std::move(view)}, {"wire", "1"}};
}

TEST(NeedsToolDetails, OnlyTheThreeChatToolsOfTheProgramsServerWithoutArguments)
{
    Json with_null = call_item("guion");
    with_null["arguments"] = nullptr;
    Json with_arguments = call_item("aviso_visto");
    with_arguments["arguments"] = Json::object();
    Json other_server = call_item("guion");
    other_server["server"] = "zolk_browser";
    Json other_type = call_item("chat_message");
    other_type["type"] = "dynamicToolCall";
    struct Case {
        char const* name;
        Json item;
        bool needs;
    };
    std::vector<Case> const cases{
        {"guion without arguments", call_item("guion"), true},
        {"aviso_visto", call_item("aviso_visto"), true},
        {"chat_message", call_item("chat_message"), true},
        {"null arguments", with_null, true},
        {"arguments already there", with_arguments, false},
        {"another tool", call_item("browser"), false},
        {"another server", other_server, false},
        {"another item type", other_type, false},
        {"not an object", Json::array({"mcpToolCall"}), false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(needs_tool_details(c.item), c.needs) << c.name;
}

TEST(ApplyToolStepView, FillsArgumentsAndAMissingResultOfADetailLessItemOnly)
{
    Json const guion = {{"arguments", {{"code", "1+1"}}}, {"result", {{"content", "2"}}}};
    Json const message = {{"arguments", {{"chat_id", "c1"}, {"message", "hola"}}}};
    struct Case {
        char const* name;
        Json item;
        Json view;
        Json expected_arguments;
        Json expected_result;  // null: none
    };
    Json has_result = call_item("chat_message");
    has_result["result"] = "kept";
    Json null_result = call_item("guion");
    null_result["result"] = nullptr;
    std::vector<Case> const cases{
        {"a guion call", call_item("guion"), guion, guion["arguments"], guion["result"]},
        {"a null result is filled", null_result, guion, guion["arguments"], guion["result"]},
        {"a message keeps the result it has", has_result, message, message["arguments"], "kept"},
        {"a view without arguments", call_item("guion"), Json::object(), nullptr, nullptr},
    };
    for (auto const& c : cases) {
        Json item = c.item;
        apply_tool_step_view(item, c.view);
        EXPECT_EQ(item["arguments"], c.expected_arguments) << c.name;
        EXPECT_EQ(item.value("result", Json()), c.expected_result) << c.name;
    }

    // An item that already has its arguments is never changed.
    Json detailed = call_item("guion");
    detailed["arguments"] = Json{{"code", "own"}};
    Json const before = detailed;
    apply_tool_step_view(detailed, guion);
    EXPECT_EQ(detailed, before);
}

TEST(FindToolStep, TakesTheNewestStepOfTheTurnAndTool)
{
    std::vector<Json> const steps{step("u1", "guion", Json{{"n", 1}}), step("u1", "guion", Json{{"n", 2}}),
                                  step("u2", "guion", Json{{"n", 3}}), step("u1", "aviso_visto", Json{{"n", 4}})};
    Json const* found = find_tool_step(steps, "u1", call_item("guion"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ((*found)["view"]["n"], 2);
    EXPECT_EQ(find_tool_step(steps, "u3", call_item("guion")), nullptr);
    EXPECT_EQ(find_tool_step(steps, "u2", call_item("chat_message")), nullptr);
}

}  // namespace
}  // namespace zolk::tool_steps
