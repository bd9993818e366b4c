// The goal side of a stop: when the person (or a coordinating chat on the person's behalf) stops a chat's turn,
// the chat's goal pauses, so the goal loop does not start the work again right after it was stopped.
#pragma once

#include <filesystem>
#include <string_view>

namespace zolk::goals {

// Under the goals file's lock, pauses the chat's goal in `goals.json` of `core_dir` (the core state folder) with the
// reason "paused_stop", paused by the person, and saves the file. A goal that is met or impossible, a chat without a
// goal, a missing or unreadable file change nothing. Failures are not reported: a stop never fails because its
// goal could not be paused.
void pause_chat_goal_on_stop(std::filesystem::path const& core_dir, std::string_view chat_id);

}  // namespace zolk::goals
