#include "goals/goal_context.hpp"

#include "foundation/json.hpp"
#include "foundation/json_state_file.hpp"
#include "resources/goals.hpp"

namespace zolk::goals {

namespace {

// A paused state is "paused_" and a reason.
bool is_paused_state(std::string_view state) { return state.size() > 6 && state.starts_with("paused_"); }

}  // namespace

std::optional<std::string> goal_context_text(std::filesystem::path const& root, std::string_view chat_id,
                                             bool native_goals)
{
    // FIXME: the goals store's strict reading (a document with a malformed goal is unreadable as a whole) comes
    // with the goals store; here a goal that does not read as one simply gives no text.
    auto const document = read_json_object_file(root / ".zolk-runtime" / "core" / "goals.json");
    if (!document)
        return std::nullopt;
    auto const& goals = json_member(*document, "goals");
    if (!goals.is_array())
        return std::nullopt;
    for (auto const& goal : goals) {
        if (json_string_member(goal, "chat_id") != chat_id)
            continue;
        auto const condition = json_string_member(goal, "condition");
        auto const state = json_string_member(goal, "state");
        if (!condition || !state)
            return std::nullopt;
        if (*state == "active") {
            if (native_goals)
                return "Este chat tiene una meta, y tu motor la sigue como su objetivo:\n<meta>\n" + *condition +
                       std::string(resources::goals_goal_native_note_txt());
            return "Este chat tiene una meta:\n<meta>\n" + *condition +
                   std::string(resources::goals_goal_judge_note_txt());
        }
        if (native_goals && is_paused_state(*state))
            return std::string(resources::goals_goal_paused_note_txt());
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace zolk::goals
