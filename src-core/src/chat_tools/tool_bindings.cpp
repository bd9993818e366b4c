#include "chat_tools/tool_bindings.hpp"

#include <utility>

namespace zolk::chat_tools {

namespace {

Json binding_config(std::uint16_t port, std::string const& token)
{
    Json config = Json::object();
    config["mcp_servers.zolk_integrations"] = mcp_scopes::enabled_server_entry(port, token);
    config["mcp_servers.zolk_chats"] = Json{{"url", mcp_scopes::scope_url(port, token)}, {"enabled", false}};
    return config;
}

}  // namespace

Result<BoundChatTools> bind_chat_tools(ChatTools& tools, std::optional<std::string_view> thread_id,
                                       engine_state::ConnectionId const& connection,
                                       std::optional<std::filesystem::path> workspace)
{
    mcp_scopes::Scope scope{.server = std::string(kChatToolsServer),
                            .thread_id = thread_id ? std::optional<std::string>(*thread_id) : std::nullopt,
                            .connection_id = connection,
                            .workspace = std::move(workspace)};
    // A thread keeps its live binding on the connection; a thread not created yet always gets a new one.
    auto token = thread_id ? tools.bindings.find_or_open(std::move(scope)) : tools.bindings.open(std::move(scope));
    if (!token)
        return std::unexpected(std::move(token.error()));
    auto config = binding_config(tools.port, *token);
    return BoundChatTools{std::move(*token), std::move(config)};
}

Result<void> check_tool_binding_scope(ChatTools& tools, std::string_view token, std::string_view thread_id,
                                      engine_state::ConnectionId const& connection)
{
    return tools.bindings.bind(token, thread_id, connection);
}

void release_tool_binding(ChatTools& tools, std::string_view token) { tools.bindings.release(token); }

void release_chat_tool_bindings(ChatTools& tools) { tools.bindings.clear(); }

bool tool_call_in_active_turn(engine_state::EngineState const& state, ToolCaller const& caller)
{
    if (caller.active && !caller.active->load())
        return false;
    if (state.connection != caller.connection_id || !state.connection_ready || !state.execution_verified ||
        !state.policy_verified)
        return false;
    auto const found = state.operations.find(caller.operation_id);
    if (found == state.operations.end())
        return false;
    auto const& operation = found->second;
    bool const in_flight = operation.state == engine_state::TurnState::sending ||
                           operation.state == engine_state::TurnState::in_progress;
    return in_flight && operation.thread_id == caller.thread_id && operation.turn_id == caller.turn_id;
}

}  // namespace zolk::chat_tools
