#include "goals/goal_timeline.hpp"

namespace zolk::goals {

// FIXME: goals come with the goal judge; until then no chat has one, so the record stays as it is.
void add_goal_to_timeline(std::filesystem::path const& /*core_dir*/, Json& /*chat*/) {}

}  // namespace zolk::goals
