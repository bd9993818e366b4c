#include "goals/goal_send.hpp"

namespace zolk::goals {

// FIXME: goals keep no record yet, so a message changes no goal.
Result<void> note_goal_on_send(std::filesystem::path const& /*core_dir*/, std::string_view /*chat_id*/,
                               std::optional<std::string_view> /*operation_id*/, CallerKind /*caller*/)
{
    return {};
}

}  // namespace zolk::goals
