#include "browser_tools_mcp/turn_browser_tools.hpp"

#include "browser_tools_mcp/browser_tool_scopes.hpp"

namespace zolk::browser_tools_mcp {

void stop_turn_browser_tools(BrowserToolsEndpoint& endpoint, std::string_view thread_id, std::string_view turn_id,
                             engine_state::ConnectionId const& generation)
{
    TurnBrowserKey key{.generation = generation, .thread_id = std::string(thread_id), .turn_id = std::string(turn_id)};
    bool withdrew = false;
    {
        auto turns = endpoint.turn_tools.turns.lock();
        auto const found = turns->find(key);
        if (found == turns->end())
            return;
        withdrew = !found->second.pending_permissions.empty();
        turns->erase(found);
    }
    if (!withdrew)
        return;
    BrowserNoticeSink sink = endpoint.turn_tools.notices.copy();
    if (sink) {
        Json const payload = {{"status", "stopped"}};
        sink(key, "browser/permissions", payload);
    }
}

}  // namespace zolk::browser_tools_mcp
