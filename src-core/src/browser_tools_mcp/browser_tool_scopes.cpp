#include "browser_tools_mcp/browser_tool_scopes.hpp"

#include <algorithm>
#include <utility>

#include "foundation/uuid.hpp"

namespace zolk::browser_tools_mcp {

namespace {

constexpr std::size_t kMaxThreadIdBytes = 150;
constexpr int kStartupTimeoutSec = 10;
constexpr int kToolTimeoutSec = 65;

// Two random version 4 UUIDs, each as 32 lower-case hexadecimal digits, one after the other.
std::string new_scope_token()
{
    std::string token;
    for (int i = 0; i < 2; ++i) {
        auto uuid = new_uuid_v4();
        std::erase(uuid, '-');
        token += uuid;
    }
    return token;
}

Json scope_config(std::uint16_t port, std::string_view server, std::string const& token)
{
    Json config = Json::object();
    config["mcp_servers." + std::string(server)] =
        Json{{"url", "http://127.0.0.1:" + std::to_string(port) + "/mcp/" + token},
             {"enabled", true},
             {"startup_timeout_sec", kStartupTimeoutSec},
             {"tool_timeout_sec", kToolTimeoutSec}};
    return config;
}

bool is_acceptable_thread_id(std::string_view thread_id)
{
    return !thread_id.empty() && thread_id.size() <= kMaxThreadIdBytes;
}

}  // namespace

Result<OpenedScope> browser_tools_engine_config(BrowserToolsEndpoint& endpoint,
                                                engine_state::ConnectionId const& connection)
{
    auto scopes = endpoint.scopes.lock();
    if (scopes->size() >= kMaxScopes)
        return std::unexpected(core_error_for_code("browser_scope_limit"));
    auto token = new_scope_token();
    scopes->emplace(token, BrowserToolScope{.server = std::string(kBrowserToolsServer),
                                            .sessions = {},
                                            .thread_id = std::nullopt,
                                            .connection = connection});
    auto config = scope_config(endpoint.port, kBrowserToolsServer, token);
    return OpenedScope{std::move(token), std::move(config)};
}

Result<Json> browser_tools_mcp_scope(BrowserToolsEndpoint& endpoint, std::string_view thread_id,
                                     engine_state::ConnectionId const& connection, std::string_view server)
{
    if (!is_acceptable_thread_id(thread_id))
        return std::unexpected(core_error_for_code("thread_denied"));
    auto scopes = endpoint.scopes.lock();
    auto const found = std::ranges::find_if(*scopes, [&](auto const& entry) {
        auto const& scope = entry.second;
        return scope.thread_id == thread_id && scope.connection == connection && scope.server == server;
    });
    if (found != scopes->end())
        return scope_config(endpoint.port, server, found->first);
    if (scopes->size() >= kMaxScopes)
        return std::unexpected(core_error_for_code("browser_scope_limit"));
    auto token = new_scope_token();
    scopes->emplace(token, BrowserToolScope{.server = std::string(server),
                                            .sessions = {},
                                            .thread_id = std::string(thread_id),
                                            .connection = connection});
    return scope_config(endpoint.port, server, token);
}

Result<void> check_browser_tools_scope(BrowserToolsEndpoint& endpoint, std::string_view token,
                                       std::string_view thread_id, engine_state::ConnectionId const& connection)
{
    if (!is_acceptable_thread_id(thread_id))
        return std::unexpected(core_error_for_code("thread_denied"));
    auto scopes = endpoint.scopes.lock();
    auto const found = scopes->find(token);
    if (found == scopes->end() || found->second.connection != connection ||
        (found->second.thread_id && *found->second.thread_id != thread_id))
        return std::unexpected(core_error_for_code("browser_scope_denied"));
    found->second.thread_id = std::string(thread_id);
    return {};
}

void release_browser_tools_scope(BrowserToolsEndpoint& endpoint, std::string_view token)
{
    auto scopes = endpoint.scopes.lock();
    if (auto const found = scopes->find(token); found != scopes->end())
        scopes->erase(found);
}

void release_browser_tool_scopes(BrowserToolsEndpoint& endpoint) { endpoint.scopes.lock()->clear(); }

}  // namespace zolk::browser_tools_mcp
