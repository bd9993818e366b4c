// The browser-tools scopes: each engine thread that may use the browser reaches the browser-tools MCP server
// "cua_repl" under a scope of its own, a random token that is part of the address the engine is given, bound to
// that thread and to the engine connection. The harness takes an unbound scope before it starts a thread and binds
// it once the engine named the thread; it asks for the thread's scope when it resumes one.
//
// `BrowserToolsEndpoint` is shared by reference counting; the harness holds it weakly. The scopes are a scope table
// of the program's MCP servers (mcp_scopes/scope_table.hpp), with its own short lock, held only for map work.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "browser_tools_mcp/browser_tools_mcp_errors.hpp"
#include "browser_tools_mcp/turn_browser_tools.hpp"
#include "engine_state/engine_state.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "mcp_scopes/scope_table.hpp"

namespace zolk::browser_tools_mcp {

inline constexpr std::string_view kBrowserToolsServer = "cua_repl";

class BrowserToolsEndpoint {
public:
    // `port` is the loopback port of the browser-tools MCP listener.
    explicit BrowserToolsEndpoint(std::uint16_t port) : port(port) {}
    BrowserToolsEndpoint(BrowserToolsEndpoint const&) = delete;
    BrowserToolsEndpoint& operator=(BrowserToolsEndpoint const&) = delete;

    std::uint16_t const port;
    // By token; each scope's `server` is "cua_repl" unless asked for another, its `sessions` the MCP session ids
    // issued on it.
    mcp_scopes::ScopeTable scopes{{.limit = browser_scope_limit, .denied = browser_scope_denied}};

    // The browser-tool work of running turns (turn_browser_tools.hpp).
    TurnBrowserTools turn_tools;
};

struct OpenedScope {
    std::string token;  // 64 lower-case hexadecimal digits
    Json config;        // {"mcp_servers.cua_repl": {url, enabled, startup_timeout_sec, tool_timeout_sec}}
};

// A new unbound scope of the connection, for a thread the engine has not created yet.
// Errors: browser_scope_limit (1000 scopes already).
[[nodiscard]] Result<OpenedScope> browser_tools_engine_config(BrowserToolsEndpoint& endpoint,
                                                              engine_state::ConnectionId const& connection);

// The configuration entry of the thread's scope on this connection for `server`, made when there is none.
// Errors: thread_denied (a thread id empty or over 150 bytes), browser_scope_limit.
[[nodiscard]] Result<Json> browser_tools_mcp_scope(BrowserToolsEndpoint& endpoint, std::string_view thread_id,
                                                   engine_state::ConnectionId const& connection,
                                                   std::string_view server);

// Binds an unbound scope to the thread the engine named; succeeds again for the same thread.
// Errors: thread_denied (a thread id empty or over 150 bytes), browser_scope_denied (unknown token, another
// connection, or bound to another thread; nothing changes).
[[nodiscard]] Result<void> check_browser_tools_scope(BrowserToolsEndpoint& endpoint, std::string_view token,
                                                     std::string_view thread_id,
                                                     engine_state::ConnectionId const& connection);

// Forgets the scope when present.
void release_browser_tools_scope(BrowserToolsEndpoint& endpoint, std::string_view token);

// Forgets every scope at once: the engine they were opened for is being stopped. Never waits.
void release_browser_tool_scopes(BrowserToolsEndpoint& endpoint);

}  // namespace zolk::browser_tools_mcp
