// A harness with a signed-in fake engine, for the thread start and resume tests: the account and catalogue answers
// the model checks read, the chat's tool servers to attach, and the requests the engine received.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "browser_tools_mcp/browser_tool_scopes.hpp"
#include "chat_tools/tool_bindings.hpp"
#include "harness/threads/attached_tools.hpp"
#include "harness/connection/engine_stop.hpp"
#include "harness_fixture.hpp"

namespace zolk::harness::testing {

namespace step = zolk::testing::fake_step;

// The "account/read" answer of a signed-in account; plan type "free" has no known plan tier, so no model is
// chosen, "plus" chooses the plan's defaults (gpt-6.1-sol, medium, for both roles).
inline Json account_answer(std::string_view plan_type)
{
    return Json{{"account", {{"type", "rezivod"}, {"email", "ana@example.com"}, {"planType", plan_type}}},
                {"requiresOpenaiAuth", true}};
}

// A catalogue with the plus plan's default and a model that announces no effort.
inline Json catalogue_answer()
{
    Json sol{{"model", "gpt-6.1-sol"},
             {"supportedReasoningEfforts", Json::array({Json{{"reasoningEffort", "medium"}}})}};
    Json terra{{"model", "gpt-6.1-terra"}, {"supportedReasoningEfforts", Json::array({Json::object()})}};
    return Json{{"data", Json::array({sol, terra})}, {"nextCursor", nullptr}};
}

// The engine's MCP status with both of the chat's tool servers usable.
inline Json tools_status_answer()
{
    Json chat{{"name", "zolk_integrations"},
              {"runtimeStatus", "connected"},
              {"toolsError", nullptr},
              {"tools", {{"integration_accounts", {}}, {"integration_search", {}}, {"integration_execute", {}}}}};
    Json browser{{"name", "cua_repl"},
                 {"runtimeStatus", "connected"},
                 {"toolsError", nullptr},
                 {"tools", {{"js", {}}, {"js_reset", {}}}}};
    return Json{{"data", Json::array({chat, browser})}};
}

// A thread answer of an engine that accepted the fixed policy.
inline Json thread_answer(std::string const& thread_id, std::string const& cwd, Json model, Json effort)
{
    Json answer{{"approvalPolicy", "never"},
                {"cwd", cwd},
                {"sandbox", {{"type", "dangerFullAccess"}}},
                {"thread", {{"id", thread_id}}},
                {"model", std::move(model)}};
    if (!effort.is_null())
        answer["reasoningEffort"] = std::move(effort);
    return answer;
}

class ThreadFixture : public HarnessFixture {
public:
    void TearDown() override
    {
        if (harness)
            run(stop_engine(*harness));
    }

    // The account answers (for every reading) and the catalogue; call before the engine starts.
    void sign_in(std::string_view plan_type)
    {
        scenario.on("account/read", {step::reply(account_answer(plan_type))})
            .on("model/list", {step::reply(catalogue_answer())});
    }

    enum class ToolStatus : bool { unanswered, usable };

    // Attaches both tool servers; `usable` also has the engine report them usable for every thread.
    void attach_tools(ToolStatus status = ToolStatus::usable)
    {
        chat_tools = std::make_shared<chat_tools::ChatTools>(41001);
        browser_tools = std::make_shared<browser_tools_mcp::BrowserToolsEndpoint>(41002);
        set_attached_chat_tools(*harness, chat_tools);
        set_attached_browser_tools(*harness, browser_tools);
        if (status == ToolStatus::usable)
            scenario.on("mcpServerStatus/list", {step::reply(tools_status_answer())});
    }

    std::filesystem::path make_folder(std::string const& name)
    {
        auto const folder = dir.path() / "workspaces" / name;
        std::filesystem::create_directories(folder);
        return std::filesystem::canonical(folder);
    }

    // The `params` of every request of `method` the engine received, in order.
    std::vector<Json> sent(std::string_view method) { return scenario.sent_params(method); }

    std::shared_ptr<chat_tools::ChatTools> chat_tools;
    std::shared_ptr<browser_tools_mcp::BrowserToolsEndpoint> browser_tools;
};

}  // namespace zolk::harness::testing
