#include "subagents/subagent_from_thread.hpp"

#include "foundation/core_error.hpp"
#include "subagents/subagent_status.hpp"
#include "subagents/subagents_errors.hpp"

namespace zolk::subagents {

namespace {

constexpr std::size_t kNameMaxChars = 200;
constexpr std::size_t kNicknameMaxChars = 100;
constexpr std::size_t kRoleMaxChars = 100;
constexpr std::string_view kDefaultName = "Subagente";

Json const& thread_spawn(Json const& thread)
{
    return json_member(json_member(json_member(thread, "source"), "subAgent"), "thread_spawn");
}

std::string status_of_thread(Json const& thread)
{
    auto const type = json_text_member(json_member(thread, "status"), "type");
    if (type == "idle")
        return "idle";
    if (type == "active")
        return "working";
    if (type == "notLoaded")
        return "not_loaded";
    if (type == "systemError")
        return "error";
    return "unknown";
}

// Follows the recorded parents from `parent` up to the first thread that is not a recorded subagent. False when
// the walk meets a thread twice (stored data that loops) or meets a subagent whose parent is the new thread.
bool ancestry_is_sound(SubagentTable const& subagents, std::string const& parent, std::string_view new_id)
{
    ThreadIdSet visited;
    std::string current = parent;
    while (subagents.contains(current)) {
        if (!visited.insert(current).second)
            return false;
        auto const& next = subagents.find(current)->second.parent;
        if (next == new_id)
            return false;
        current = next;
    }
    return true;
}

}  // namespace

std::optional<std::string> subagent_parent_thread_id(Json const& thread)
{
    Json const& candidate = json_member(thread_spawn(thread), "parent_thread_id");
    if (!has_thread_id_shape(candidate))
        return std::nullopt;
    Json const& declared = json_member(thread, "parentThreadId");
    if (!declared.is_null() && !json_strict_equal(declared, candidate))
        return std::nullopt;
    return candidate.get<std::string>();
}

std::optional<std::string> fallback_agent_nickname(std::optional<std::string> given, Json const& thread)
{
    if (given)
        return given;
    return read_bounded_text(json_member(thread, "agentNickname"), kNicknameMaxChars);
}

std::optional<std::string> fallback_spawn_nickname(std::optional<std::string> given, Json const& thread)
{
    if (given)
        return given;
    return read_bounded_text(json_member(thread_spawn(thread), "agent_nickname"), kNicknameMaxChars);
}

Result<Subagent> subagent_from_thread(Json const& thread, ThreadIdSet const& known_roots,
                                      SubagentTable const& subagents)
{
    Json const& id_value = json_member(thread, "id");
    if (!has_thread_id_shape(id_value))
        return std::unexpected(subagent_scope_denied());
    auto const id = id_value.get<std::string>();
    auto const parent = subagent_parent_thread_id(thread);
    if (!parent || *parent == id || known_roots.contains(id))
        return std::unexpected(subagent_scope_denied());

    std::optional<std::string> root;
    if (auto const recorded = subagents.find(*parent); recorded != subagents.end())
        root = recorded->second.root;
    else if (known_roots.contains(*parent))
        root = *parent;
    if (!root || !known_roots.contains(*root))
        return std::unexpected(subagent_scope_denied());
    if (!ancestry_is_sound(subagents, *parent, id))
        return std::unexpected(subagent_scope_denied());

    Subagent const* existing = nullptr;
    if (auto const it = subagents.find(id); it != subagents.end()) {
        existing = &it->second;
        if (existing->parent != *parent || existing->root != *root)
            return std::unexpected(subagent_scope_denied());
    }

    Subagent record{.id = id, .parent = *parent, .root = *root};
    record.status = status_of_thread(thread);
    auto name = fallback_spawn_nickname(
        fallback_agent_nickname(read_bounded_text(json_member(thread, "name"), kNameMaxChars), thread), thread);
    if (!name && existing)
        name = existing->name;
    record.name = name.value_or(std::string(kDefaultName));
    record.role = read_bounded_text(json_member(thread, "agentRole"), kRoleMaxChars);
    if (existing) {
        record.turn_id = existing->turn_id;
        record.turn_status = existing->turn_status;
        record.stop_requested = existing->stop_requested;
    }
    record.updated_at = json_signed_integer(json_member(thread, "updatedAt")).value_or(0);
    return record;
}

}  // namespace zolk::subagents
