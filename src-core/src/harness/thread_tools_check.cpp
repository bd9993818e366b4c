#include "harness/thread_tools_check.hpp"

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "harness/engine_request.hpp"
#include "harness/thread_registry.hpp"

namespace zolk::harness {

namespace {

constexpr std::string_view kChatToolsServer = "zolk_integrations";
constexpr std::string_view kBrowserToolsServer = "cua_repl";

bool file_exists(std::filesystem::path const& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// The chat tools a thread must see depend on what its folder is for: the observer's folder, the onboarding host's
// folder, or any other chat.
std::vector<std::string_view> required_chat_tools(std::optional<std::string> const& folder)
{
    if (folder && file_exists(std::filesystem::path(*folder) / ".zolk-observador"))
        return {"observe_expediente", "observe_query", "observe_finding", "observe_report"};
    if (folder && file_exists(std::filesystem::path(*folder) / ".zolk-anfitrion"))
        return {"onboarding_wait", "onboarding_say"};
    return {"integration_accounts", "integration_search", "integration_execute"};
}

// The answer lists the server connected, without a tools error, with every required tool.
bool server_is_usable(Json const& answer, std::string_view name, std::vector<std::string_view> const& tools)
{
    auto const data = answer.is_object() ? answer.find("data") : answer.end();
    if (!answer.is_object() || data == answer.end() || !data->is_array())
        return false;
    for (auto const& entry : *data) {
        if (json_string_member(entry, "name") != name)
            continue;
        if (json_string_member(entry, "runtimeStatus") != "connected")
            continue;
        if (auto const error = entry.find("toolsError"); error != entry.end() && !error->is_null())
            continue;
        auto const listed = entry.find("tools");
        if (listed == entry.end() || !listed->is_object())
            continue;
        bool complete = true;
        for (auto tool : tools)
            complete = complete && listed->contains(tool);
        if (complete)
            return true;
    }
    return false;
}

}  // namespace

boost::asio::awaitable<Result<void>> confirm_thread_tools(Harness& harness, std::string thread_id,
                                                          ChatToolsAttached chat_tools,
                                                          BrowserToolsAttached browser_tools)
{
    if (chat_tools == ChatToolsAttached::no && browser_tools == BrowserToolsAttached::no)
        co_return Result<void>{};
    if (browser_tools == BrowserToolsAttached::yes) {
        if (auto owned = check_thread_owner(harness, thread_id); !owned)
            co_return std::unexpected(std::move(owned).error());
    }
    Json params{{"threadId", thread_id}, {"detail", "toolsAndAuthOnly"}};
    auto answer = co_await engine_request(harness, "mcpServerStatus/list", std::move(params));
    if (!answer)
        co_return std::unexpected(std::move(answer).error());
    if (chat_tools == ChatToolsAttached::yes &&
        !server_is_usable(*answer, kChatToolsServer, required_chat_tools(registered_thread_folder(harness, thread_id))))
        co_return std::unexpected(core_error_for_code("chat_tools_unavailable"));
    if (browser_tools == BrowserToolsAttached::yes && !server_is_usable(*answer, kBrowserToolsServer, {"js", "js_reset"}))
        co_return std::unexpected(
            core_error("browser_tools_unavailable", "El motor no confirmó las herramientas del navegador de este chat.",
                       409));
    co_return Result<void>{};
}

}  // namespace zolk::harness
