#include "chat_tools/tool_bindings.hpp"

#include <algorithm>
#include <utility>

#include "foundation/uuid.hpp"

namespace zolk::chat_tools {

namespace {

constexpr int kStartupTimeoutSec = 10;
constexpr int kToolTimeoutSec = 65;

Json binding_config(std::uint16_t port, std::string const& token)
{
    std::string const url = "http://127.0.0.1:" + std::to_string(port) + "/mcp/" + token;
    Json config = Json::object();
    config["mcp_servers.zolk_integrations"] =
        Json{{"url", url}, {"enabled", true}, {"startup_timeout_sec", kStartupTimeoutSec},
             {"tool_timeout_sec", kToolTimeoutSec}};
    config["mcp_servers.zolk_chats"] = Json{{"url", url}, {"enabled", false}};
    return config;
}

// Two random version 4 UUIDs, each as 32 lower-case hexadecimal digits, one after the other.
std::string new_binding_token()
{
    std::string token;
    for (int i = 0; i < 2; ++i) {
        auto uuid = new_uuid_v4();
        std::erase(uuid, '-');
        token += uuid;
    }
    return token;
}

}  // namespace

Result<BoundChatTools> bind_chat_tools(ChatTools& tools, std::optional<std::string_view> thread_id,
                                       engine_state::ConnectionId const& connection,
                                       std::optional<std::filesystem::path> workspace)
{
    std::string token;
    {
        auto bindings = tools.bindings.lock();
        if (thread_id) {
            auto const found = std::ranges::find_if(*bindings, [&](auto const& entry) {
                return entry.second.thread_id == *thread_id && entry.second.connection_id == connection;
            });
            if (found != bindings->end())
                token = found->first;
        }
        if (token.empty()) {
            if (bindings->size() >= kMaxLiveBindings)
                return std::unexpected(core_error_for_code("chat_scope_limit"));
            token = new_binding_token();
            bindings->emplace(token, ChatToolBinding{.thread_id = thread_id ? std::optional<std::string>(*thread_id)
                                                                            : std::nullopt,
                                                     .workspace = std::move(workspace),
                                                     .connection_id = connection});
        }
    }
    auto config = binding_config(tools.port, token);
    return BoundChatTools{std::move(token), std::move(config)};
}

Result<void> check_tool_binding_scope(ChatTools& tools, std::string_view token, std::string_view thread_id,
                                      engine_state::ConnectionId const& connection)
{
    auto bindings = tools.bindings.lock();
    auto const found = bindings->find(token);
    if (found == bindings->end() || found->second.connection_id != connection ||
        (found->second.thread_id && *found->second.thread_id != thread_id))
        return std::unexpected(core_error_for_code("chat_scope_denied"));
    found->second.thread_id = std::string(thread_id);
    return {};
}

void release_tool_binding(ChatTools& tools, std::string_view token)
{
    auto bindings = tools.bindings.lock();
    if (auto const found = bindings->find(token); found != bindings->end())
        bindings->erase(found);
}

void release_chat_tool_bindings(ChatTools& tools) { tools.bindings.lock()->clear(); }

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
