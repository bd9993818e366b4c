#include "server/json_items.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace zolk::server {

namespace {

bool member_is_true(Json const& item, std::string_view name)
{
    Json const& value = json_member(item, name);
    return value.is_boolean() && value.get<bool>();
}

}  // namespace

std::vector<std::string> busy_item_names(std::span<Json const> items)
{
    static constexpr std::array<std::string_view, 4> kBusyStates{"approval_required", "stopping", "working",
                                                                 "running"};
    std::vector<std::string> names;
    for (Json const& item : items) {
        auto const state = json_text_member(item, "state");
        auto const name = json_text_member(item, "name");
        if (state && name && std::find(kBusyStates.begin(), kBusyStates.end(), *state) != kBusyStates.end())
            names.emplace_back(*name);
    }
    return names;
}

std::size_t count_callable(std::span<Json const> items)
{
    return static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(), [](Json const& item) { return member_is_true(item, "callable"); }));
}

std::size_t count_enabled(std::span<Json const> items)
{
    return static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(), [](Json const& item) { return member_is_true(item, "enabled"); }));
}

std::size_t count_apps_servers(std::span<Json const> items)
{
    return static_cast<std::size_t>(std::count_if(items.begin(), items.end(), [](Json const& item) {
        auto const name = json_text_member(item, "name");
        return name && (*name == "apps" || *name == "codex_apps");
    }));
}

}  // namespace zolk::server
