#include "goals/goal_stop_pause.hpp"

#include <cstdint>
#include <string>

#include "foundation/clock.hpp"
#include "foundation/json_state_file.hpp"
#include "foundation/state_file.hpp"

namespace zolk::goals {

namespace {

constexpr std::string_view kGoalsFile = "goals.json";
constexpr std::string_view kPauseState = "paused_stop";

// The members a pause ends: a judgement under way, a wait for background work and a hold.
constexpr std::string_view kClearedOnPause[] = {"waiting", "waiting_since", "waiting_free_since", "hold"};

// Whole seconds since 1970, the goals document's time.
std::uint64_t now_seconds()
{
    auto const ms = now_unix_ms();
    return ms <= 0 ? 0 : static_cast<std::uint64_t>(ms / 1000);
}

// The pause rule on one goal record; false when the goal cannot pause (met or impossible, or not a goal).
bool pause_goal(OrderedJson& goal)
{
    auto const state = goal.find("state");
    if (state == goal.end() || !state->is_string())
        return false;
    auto const& text = state->get_ref<std::string const&>();
    if (text == "met" || text == "impossible")
        return false;
    goal["state"] = kPauseState;
    goal["pause_after_turn"] = false;
    goal["judging"] = nullptr;
    for (auto const key : kClearedOnPause)
        goal.erase(std::string(key));
    goal["updated_at"] = now_seconds();
    goal["paused_by"] = "person";
    return true;
}

Result<void> pause_in_file(std::filesystem::path const& file, std::string_view chat_id)
{
    ZOLK_TRY(create_private_dirs(file.parent_path()));
    ZOLK_TRY_ASSIGN(auto const guard, StateFileLock::acquire(file));
    ZOLK_TRY_ASSIGN(auto const bytes, read_file_if_present(file));
    if (!bytes)
        return {};  // no goals at all
    // Records keep their members in the order they were written; an unreadable document is left for the goals
    // store to deal with rather than replaced here.
    auto document = OrderedJson::parse(*bytes, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return {};
    auto goals = document.find("goals");
    if (goals == document.end() || !goals->is_array())
        return {};
    bool paused = false;
    for (auto& goal : *goals) {
        if (!goal.is_object())
            continue;
        auto const owner = goal.find("chat_id");
        if (owner != goal.end() && owner->is_string() && owner->get_ref<std::string const&>() == chat_id) {
            paused = pause_goal(goal);
            break;
        }
    }
    if (!paused)
        return {};
    return write_file_atomically(file, document.dump(2), TempName::StemUuid);
}

}  // namespace

void pause_chat_goal_on_stop(std::filesystem::path const& core_dir, std::string_view chat_id)
{
    // FIXME: the engine's own goal follows a pause once the native goal mirror exists.
    (void)pause_in_file(core_dir / kGoalsFile, chat_id);
}

}  // namespace zolk::goals
