#include "harness/threads/thread_tools_check.hpp"

#include <array>
#include <filesystem>
#include <system_error>

#include "harness/connection/engine_request.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
#include "harness/turns/turn_state.hpp"

namespace zolk::harness {

namespace {

enum class ThreadKind { observer, onboarding_host, ordinary };

constexpr std::array<std::string_view, 4> kObserverTools{"observe_expediente", "observe_query", "observe_finding",
                                                         "observe_report"};
constexpr std::array<std::string_view, 2> kOnboardingTools{"onboarding_wait", "onboarding_say"};
constexpr std::array<std::string_view, 3> kOrdinaryTools{"integration_accounts", "integration_search",
                                                         "integration_execute"};
constexpr std::array<std::string_view, 2> kBrowserTools{"js", "js_reset"};

// A marker is a file directly inside the folder; a folder of that name, or one that cannot be examined, is none.
bool has_marker(std::filesystem::path const& folder, std::string_view name)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(folder / name, ec);
}

// What the thread's workspace folder is for; a thread gone from the registry is an ordinary chat.
ThreadKind thread_kind(Harness& harness, std::string_view thread_id)
{
    auto const registered = harness.threads().folder_of(thread_id);
    if (!registered)
        return ThreadKind::ordinary;
    std::filesystem::path const folder(*registered);
    if (has_marker(folder, ".zolk-observador"))
        return ThreadKind::observer;
    if (has_marker(folder, ".zolk-anfitrion"))
        return ThreadKind::onboarding_host;
    return ThreadKind::ordinary;
}

std::span<std::string_view const> chat_tools_of(ThreadKind kind)
{
    switch (kind) {
    case ThreadKind::observer:
        return kObserverTools;
    case ThreadKind::onboarding_host:
        return kOnboardingTools;
    case ThreadKind::ordinary:
        break;
    }
    return kOrdinaryTools;
}

bool entry_qualifies(Json const& entry, std::string_view server, std::span<std::string_view const> tools)
{
    if (!entry.is_object() || json_string_member(entry, "name") != server ||
        json_string_member(entry, "runtimeStatus") != "connected")
        return false;
    if (auto const error = entry.find("toolsError"); error != entry.end() && !error->is_null())
        return false;
    auto const listed = entry.find("tools");
    if (listed == entry.end() || !listed->is_object())
        return false;
    for (auto const tool : tools) {
        if (!listed->contains(tool))
            return false;
    }
    return true;
}

}  // namespace

bool mcp_server_ready(Json const& result, std::string_view server, std::span<std::string_view const> tools)
{
    if (!result.is_object())
        return false;
    auto const data = result.find("data");
    if (data == result.end() || !data->is_array())
        return false;
    for (auto const& entry : *data) {
        if (entry_qualifies(entry, server, tools))
            return true;
    }
    return false;
}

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

    // The folder is read after the answer: the kind is the one the thread has when the engine has spoken.
    ThreadKind const kind = thread_kind(harness, thread_id);
    if (chat_tools == ChatToolsAttached::yes && !mcp_server_ready(*answer, kChatToolsServer, chat_tools_of(kind)))
        co_return std::unexpected(chat_tools_unavailable());
    // The observer and the onboarding host never drive the browser.
    if (kind != ThreadKind::ordinary)
        co_return Result<void>{};
    if (browser_tools == BrowserToolsAttached::yes && !mcp_server_ready(*answer, kBrowserToolsServer, kBrowserTools))
        co_return std::unexpected(browser_tools_unavailable());
    co_return Result<void>{};
}

}  // namespace zolk::harness
