#include "goals/goal_chat_list.hpp"

namespace zolk::goals {

// FIXME: goals come with the goal judge; until then no chat has one, so the list stays as it is.
void attach_chats_goals(std::filesystem::path const& /*core_dir*/, Json& /*answer*/) {}

}  // namespace zolk::goals
