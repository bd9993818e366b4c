// The engine's confirmation that a thread sees the chat's tool servers: after a thread start or resume that
// attached the chat tools or the browser tools, the engine's own MCP status of the thread must show each needed
// server connected, without a tools error and with every tool the program relies on for that kind of thread.
//
// The kind comes from a marker file in the thread's workspace folder: the observer's folder holds
// ".zolk-observador", the onboarding host's ".zolk-anfitrion"; their threads need their own chat tools and never
// the browser tools. Every other thread is an ordinary chat.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {

class Harness;

enum class ChatToolsAttached : bool { no, yes };
enum class BrowserToolsAttached : bool { no, yes };

// The chat tools server and the browser tools server as the engine names them.
inline constexpr std::string_view kChatToolsServer = "zolk_integrations";
inline constexpr std::string_view kBrowserToolsServer = "cua_repl";

// The answer's `result` lists at least one entry for `server` that is connected, has no tools error and offers
// every tool of `tools` (more are allowed).
[[nodiscard]] bool mcp_server_ready(Json const& result, std::string_view server, std::span<std::string_view const> tools);

// Returns at once when neither is attached; otherwise asks the engine ("mcpServerStatus/list") once, never holding a
// lock across the wait. Reads the harness only.
// Errors: thread_denied (browser tools for a thread outside the registry), those of engine_request unchanged,
// chat_tools_unavailable, browser_tools_unavailable.
[[nodiscard]] boost::asio::awaitable<Result<void>> confirm_thread_tools(Harness& harness, std::string thread_id,
                                                                        ChatToolsAttached chat_tools,
                                                                        BrowserToolsAttached browser_tools);

}  // namespace zolk::harness
