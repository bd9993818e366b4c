// A chat's goal in its timeline: the goal itself, and the "Aviso de una meta" messages that the goal judge sent in
// the person's name, marked with where they came from and that the person authorised them.
#pragma once

#include <filesystem>

#include "foundation/json.hpp"

namespace zolk::goals {

// Adds the chat's goal, as `core_dir`'s goals document holds it, to the record and marks the goal notices among its
// user messages. Cannot fail.
void add_goal_to_timeline(std::filesystem::path const& core_dir, Json& chat);

}  // namespace zolk::goals
