// The engine's confirmation that a thread sees the chat's tool servers: after a thread start or resume that
// attached the chat tools or the browser tools, the engine's own MCP status of the thread must show each attached
// server connected, without a tools error and with every tool the program relies on.
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "foundation/result.hpp"

namespace zolk::harness {

class Harness;

enum class ChatToolsAttached : bool { no, yes };
enum class BrowserToolsAttached : bool { no, yes };

// Returns at once when neither is attached; otherwise asks the engine ("mcpServerStatus/list").
// Errors: thread_denied (browser tools for a thread outside the registry), those of engine_request,
// chat_tools_unavailable, browser_tools_unavailable.
[[nodiscard]] boost::asio::awaitable<Result<void>> confirm_thread_tools(Harness& harness, std::string thread_id,
                                                                        ChatToolsAttached chat_tools,
                                                                        BrowserToolsAttached browser_tools);

}  // namespace zolk::harness
