// The chat-tools bindings: through a binding an engine thread reaches the program's own chat tools on the local
// MCP route `/mcp/{binding}`. A binding is a random token that names one engine thread (once known) on one engine
// connection; the harness makes one before it starts or resumes a thread and writes its address into the
// thread's engine configuration.
//
// `ChatTools` is shared by reference counting between the service, which owns it, and the harness, which holds
// it weakly. The bindings are a scope table of the program's MCP servers (mcp_scopes/scope_table.hpp), with its own
// short lock, held only for map work.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "chat_tools/chat_tools_errors.hpp"
#include "engine_state/engine_state.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "mcp_scopes/scope_table.hpp"

namespace zolk::chat_tools {

// The server a binding opens: the chat tools answer as "zolk_integrations".
inline constexpr std::string_view kChatToolsServer = "zolk_integrations";

class ChatTools {
public:
    // `port` is the loopback port of the chat-tools MCP server that answers the bindings' route.
    explicit ChatTools(std::uint16_t port) : port(port) {}
    ChatTools(ChatTools const&) = delete;
    ChatTools& operator=(ChatTools const&) = delete;

    std::uint16_t const port;
    // By token; a binding's `thread_id` is empty until the engine names the new thread, its `workspace` is the
    // folder of a thread being started.
    mcp_scopes::ScopeTable bindings{{.limit = chat_scope_limit, .denied = chat_scope_denied}};
};

struct BoundChatTools {
    std::string token;  // 64 lower-case hexadecimal digits
    Json config;        // the engine configuration entries of the binding, flat dotted keys
};

// With a thread id, reuses the thread's live binding on this connection; otherwise (and always without a thread
// id) registers a new one. Gives the token and the entries `mcp_servers.zolk_integrations` (enabled, with its
// time-outs) and `mcp_servers.zolk_chats` (disabled), both at the binding's address.
// Errors: chat_scope_limit (1000 live bindings already).
[[nodiscard]] Result<BoundChatTools> bind_chat_tools(ChatTools& tools, std::optional<std::string_view> thread_id,
                                                     engine_state::ConnectionId const& connection,
                                                     std::optional<std::filesystem::path> workspace);

// Gives a binding made without a thread its thread, once the engine named it; succeeds again for the same thread.
// Errors: chat_scope_denied (unknown token, another connection, or bound to another thread; nothing changes).
[[nodiscard]] Result<void> check_tool_binding_scope(ChatTools& tools, std::string_view token,
                                                    std::string_view thread_id,
                                                    engine_state::ConnectionId const& connection);

// Removes the binding when present.
void release_tool_binding(ChatTools& tools, std::string_view token);

// Drops every binding at once: the engine they were made for is being stopped. Never waits.
void release_chat_tool_bindings(ChatTools& tools);

// The calling chat and turn of one tool call, as the chat-tool dispatcher resolved them from the call's binding.
struct ToolCaller {
    std::string chat_id;
    std::string thread_id;
    std::string turn_id;
    std::string operation_id;  // the harness operation that started the turn
    engine_state::ConnectionId connection_id;
    // True while the call may go on; a cancelled call clears it.
    std::shared_ptr<std::atomic<bool>> active = std::make_shared<std::atomic<bool>>(true);
};

// Whether the caller's turn is still current, read from the harness's engine state (which the caller holds
// locked): the call was not cancelled, the engine connection is the caller's and ready (handshake, execution scope
// and policy confirmed), and the caller's operation is on the caller's thread, bound to the caller's turn and still
// in flight (sending or in progress). Never fails: anything else reads as stale.
[[nodiscard]] bool tool_call_in_active_turn(engine_state::EngineState const& state, ToolCaller const& caller);

}  // namespace zolk::chat_tools
