#include "service/views/chat_list_routines.hpp"

#include <algorithm>
#include <set>

#include "app_store/chat_lists.hpp"
#include "app_store/profile.hpp"
#include "harness/turns/turn_state.hpp"
#include "memory_scope/busy_chat.hpp"

namespace zolk::service {

namespace {

std::optional<std::string> principal_chat_id(app_store::AppStore& store)
{
    auto const identity = app_store::ensure_profile_identity(store);
    if (!identity)
        return std::nullopt;
    return json_string_member(*identity, "principal_chat_id");
}

// Keeps the tabs whose owning chat is not busy, in their order.
template <class Tab>
std::optional<std::vector<Tab>> without_busy_chats(app_store::AppStore& store, harness::Harness& harness,
                                                   std::vector<Tab> tabs)
{
    if (tabs.empty())
        return tabs;
    // Read after the tabs: a chat that became busy in between keeps its tabs.
    auto const busy = busy_chat_ids(store, harness);
    if (!busy)
        return std::nullopt;
    std::erase_if(tabs, [&](Tab const& tab) { return std::ranges::binary_search(*busy, tab.owner_chat_id); });
    return tabs;
}

}  // namespace

void annotate_background_commands(harness::Harness& harness, Json& listing)
{
    if (!listing.is_object())
        return;
    auto const chats = listing.find("chats");
    if (chats == listing.end() || !chats->is_array())
        return;
    for (Json& chat : *chats) {
        auto const thread_id = json_string_member(chat, "thread_id");
        if (!thread_id)
            continue;
        auto const count = harness::thread_background_commands(harness, *thread_id).size();
        if (count >= 1)
            chat["background_commands"] = count;
    }
}

std::optional<std::vector<std::string>> busy_chat_ids(app_store::AppStore& store, harness::Harness& harness)
{
    auto const listing = app_store::list_chats_projects_sessions(store);
    if (!listing)
        return std::nullopt;
    std::set<std::string> busy;
    Json const& chats = json_member(*listing, "chats");
    if (chats.is_array()) {
        for (Json const& chat : chats)
            if (auto id = memory_scope::is_busy_chat(harness, chat))
                busy.insert(std::move(*id));
    }
    return std::vector<std::string>(busy.begin(), busy.end());
}

std::optional<IdleTabSweep> idle_tab_sweep(app_store::AppStore& store, harness::Harness& harness,
                                           std::filesystem::path const& root, AgentTabLists const& tabs)
{
    auto const timeout = browser::idle_tab_timeout(root);
    if (!timeout)
        return std::nullopt;
    auto const principal = principal_chat_id(store);
    if (!principal)
        return std::nullopt;
    auto kept = without_busy_chats(store, harness, tabs.idle_agent_tabs(*timeout, *principal));
    if (!kept)
        return std::nullopt;
    return IdleTabSweep{.timeout = *timeout, .tabs = std::move(*kept)};
}

std::optional<std::vector<browser::AgentTabSweepRecord>>
agent_tab_sweep(app_store::AppStore& store, harness::Harness& harness, AgentTabLists const& tabs)
{
    auto const principal = principal_chat_id(store);
    if (!principal)
        return std::nullopt;
    return without_busy_chats(store, harness, tabs.agent_tab_sweep_candidates(*principal));
}

std::optional<std::pair<std::string, std::string>> chat_name_pair(Json const& chat)
{
    auto id = json_string_member(chat, "id");
    auto name = json_string_member(chat, "name");
    if (!id || !name)
        return std::nullopt;
    return std::pair(std::move(*id), std::move(*name));
}

}  // namespace zolk::service
