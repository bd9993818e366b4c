#include "memory_scope/busy_chat.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "harness/turns/turn_state.hpp"

namespace zolk::memory_scope {

namespace {

constexpr std::array<std::string_view, 4> kBusyStates = {"running", "working", "stopping", "approval_required"};

}  // namespace

std::optional<std::string> is_busy_chat(harness::Harness& harness, Json const& chat)
{
    auto id = json_string_member(chat, "id");
    if (!id)
        return std::nullopt;
    auto const state = json_string_member(chat, "state");
    if (state && std::ranges::find(kBusyStates, *state) != kBusyStates.end())
        return id;
    auto const thread_id = json_string_member(chat, "thread_id");
    if (thread_id && !harness::thread_background_commands(harness, *thread_id).empty())
        return id;
    return std::nullopt;
}

}  // namespace zolk::memory_scope
