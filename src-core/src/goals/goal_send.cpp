#include "goals/goal_send.hpp"

namespace zolk::goals {

// FIXME: goals keep no record yet, so a message changes no goal.
Result<void> note_goal_on_send(service::Service& /*service*/, std::string_view /*chat_id*/,
                               std::optional<std::string_view> /*operation_id*/, service::CallerKind /*caller*/)
{
    return {};
}

}  // namespace zolk::goals
