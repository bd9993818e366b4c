// A chat's goal in its timeline: the goal itself, and the "Aviso de una meta" messages that the goal judge sent in
// the person's name, marked with where they came from and that the person authorised them.
#pragma once

#include "foundation/json.hpp"
#include "service/forward.hpp"

namespace zolk::goals {

// Adds the chat's goal to the record and marks the goal notices among its user messages. Cannot fail.
void add_goal_to_timeline(service::Service& service, Json& chat);

}  // namespace zolk::goals
