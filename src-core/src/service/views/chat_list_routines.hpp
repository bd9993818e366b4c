// Small readings of the chat list for other parts of the program: the background commands of each chat, which
// chats are busy now, the agent tabs the desktop browser may close without closing a tab under a busy chat, and a
// chat's id and name as a label. None reports an error: a list that cannot be read makes a sweep give nothing, which
// the browser takes as nothing to do this time.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_store/forward.hpp"
#include "browser/idle_tabs.hpp"
#include "foundation/json.hpp"

namespace zolk::harness {
class Harness;
}

namespace zolk::service {

// The browser state's two lists of agent tabs to close; which tabs qualify is the browser state's rule. Each is
// asked with the profile's principal chat id (and the first with the idle timeout).
struct AgentTabLists {
    std::function<std::vector<browser::AgentTab>(std::chrono::milliseconds idle_timeout,
                                                 std::string_view principal_chat_id)>
        idle_agent_tabs;
    std::function<std::vector<browser::AgentTabSweepRecord>(std::string_view principal_chat_id)>
        agent_tab_sweep_candidates;
};

// Idle agent tabs to close and the timeout they were measured against.
struct IdleTabSweep {
    std::chrono::milliseconds timeout;
    std::vector<browser::AgentTab> tabs;
};

// Sets `background_commands` (a number) on each element of `listing`'s `chats` with a text `thread_id` whose
// thread has at least one background command; other elements, and a `chats` that is not an array, are untouched.
void annotate_background_commands(harness::Harness& harness, Json& listing);

// The ids of the busy chats (see `is_busy_chat`), without duplicates, in ascending byte order; empty when the list
// holds no array of chats; nothing when the chat list cannot be read.
[[nodiscard]] std::optional<std::vector<std::string>> busy_chat_ids(app_store::AppStore& store,
                                                                    harness::Harness& harness);

// The idle agent tabs whose chat is not busy, in the browser state's order, with the idle timeout of the settings
// under `root`. Nothing when idle closing is off, when the profile or its principal chat cannot be read, or when
// the busy chats cannot be read while there are tabs to weigh. The chat list is read only when there are tabs.
[[nodiscard]] std::optional<IdleTabSweep> idle_tab_sweep(app_store::AppStore& store, harness::Harness& harness,
                                                         std::filesystem::path const& root, AgentTabLists const& tabs);

// The browser state's second sweep list without the tabs of busy chats, in its order; nothing as for
// `idle_tab_sweep` (without the timeout).
[[nodiscard]] std::optional<std::vector<browser::AgentTabSweepRecord>>
agent_tab_sweep(app_store::AppStore& store, harness::Harness& harness, AgentTabLists const& tabs);

// The chat's `id` and `name` when both are texts.
[[nodiscard]] std::optional<std::pair<std::string, std::string>> chat_name_pair(Json const& chat);

}  // namespace zolk::service
