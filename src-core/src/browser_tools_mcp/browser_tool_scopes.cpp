#include "browser_tools_mcp/browser_tool_scopes.hpp"

#include <utility>

namespace zolk::browser_tools_mcp {

namespace {

constexpr std::size_t kMaxThreadIdBytes = 150;

Json scope_config(std::uint16_t port, std::string_view server, std::string const& token)
{
    Json config = Json::object();
    config["mcp_servers." + std::string(server)] = mcp_scopes::enabled_server_entry(port, token);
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
    ZOLK_TRY_ASSIGN(auto token, endpoint.scopes.open(mcp_scopes::Scope{.server = std::string(kBrowserToolsServer),
                                                                        .thread_id = std::nullopt,
                                                                        .connection_id = connection}));
    auto config = scope_config(endpoint.port, kBrowserToolsServer, token);
    return OpenedScope{std::move(token), std::move(config)};
}

Result<Json> browser_tools_mcp_scope(BrowserToolsEndpoint& endpoint, std::string_view thread_id,
                                     engine_state::ConnectionId const& connection, std::string_view server)
{
    if (!is_acceptable_thread_id(thread_id))
        return std::unexpected(thread_denied());
    ZOLK_TRY_ASSIGN(auto const token,
                    endpoint.scopes.find_or_open(mcp_scopes::Scope{.server = std::string(server),
                                                                   .thread_id = std::string(thread_id),
                                                                   .connection_id = connection}));
    return scope_config(endpoint.port, server, token);
}

Result<void> check_browser_tools_scope(BrowserToolsEndpoint& endpoint, std::string_view token,
                                       std::string_view thread_id, engine_state::ConnectionId const& connection)
{
    if (!is_acceptable_thread_id(thread_id))
        return std::unexpected(thread_denied());
    return endpoint.scopes.bind(token, thread_id, connection);
}

void release_browser_tools_scope(BrowserToolsEndpoint& endpoint, std::string_view token)
{
    endpoint.scopes.release(token);
}

void release_browser_tool_scopes(BrowserToolsEndpoint& endpoint) { endpoint.scopes.clear(); }

}  // namespace zolk::browser_tools_mcp
