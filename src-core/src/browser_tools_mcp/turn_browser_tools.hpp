// The browser-tool work of the engine's turns, as the browser-tools endpoint keeps it: per turn of a connection,
// the per-site permission requests that still wait for the person. Stopping a turn forgets its entry and
// withdraws those requests, and tells the chat views so through the endpoint's notice sink.
#pragma once

#include <compare>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "engine_state/engine_state.hpp"
#include "foundation/guarded.hpp"
#include "foundation/json.hpp"

namespace zolk::browser_tools_mcp {

class BrowserToolsEndpoint;

// One turn of one engine connection.
struct TurnBrowserKey {
    engine_state::ConnectionId generation;
    std::string thread_id;
    std::string turn_id;

    auto operator<=>(TurnBrowserKey const&) const = default;
};

struct TurnBrowserWork {
    std::set<std::string, std::less<>> pending_permissions;  // request ids waiting for the person's decision
};

// Where browser notices of a turn go (method such as "browser/permissions", and its payload). Called with no
// endpoint lock held.
using BrowserNoticeSink =
    std::function<void(TurnBrowserKey const& turn, std::string_view method, Json const& payload)>;

struct TurnBrowserTools {
    Guarded<std::map<TurnBrowserKey, TurnBrowserWork>> turns;
    Guarded<BrowserNoticeSink> notices;  // empty until the service wires one
};

// Ends the browser-tool work of the turn: forgets its entry and withdraws its pending permission requests; when it
// withdrew one, announces "browser/permissions" with {"status": "stopped"}. Never fails.
void stop_turn_browser_tools(BrowserToolsEndpoint& endpoint, std::string_view thread_id, std::string_view turn_id,
                             engine_state::ConnectionId const& generation);

}  // namespace zolk::browser_tools_mcp
