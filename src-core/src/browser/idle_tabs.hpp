// Closing agent tabs that nobody uses: the idle timeout the person chose in the browser settings, and the shapes of
// the two lists of agent tabs that the browser state proposes for closing.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/json.hpp"

namespace zolk::browser {

// The default when the settings say nothing usable.
inline constexpr std::chrono::minutes kDefaultIdleTabTimeout{120};

// An agent tab proposed for closing, with the chat that owns it.
struct AgentTab {
    std::string owner_chat_id;
    std::string tab_id;

    bool operator==(AgentTab const&) const = default;
};

// A record of the browser state's second sweep list: the owning chat, the tab, and what else the browser state
// keeps with it, passed on unchanged.
struct AgentTabSweepRecord {
    std::string owner_chat_id;
    std::string tab_id;
    Json details;

    bool operator==(AgentTabSweepRecord const&) const = default;
};

// From `idle_tab_minutes` of `browser-settings.json` in the core state folder under `root` (the folder that holds
// `.zolk-runtime`): a positive number of minutes gives that duration, at most 1,000,000,000 seconds; zero or a
// negative number gives nothing (idle closing is off); a missing or unreadable file, or a value that is not a
// number, gives 120 minutes.
[[nodiscard]] std::optional<std::chrono::milliseconds> idle_tab_timeout(std::filesystem::path const& root);

}  // namespace zolk::browser
