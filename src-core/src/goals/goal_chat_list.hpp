// The goal of each chat in the chat list, read from the goals document (`goals.json` in the core state folder).
#pragma once

#include <filesystem>

#include "foundation/json.hpp"

namespace zolk::goals {

// Sets `goal` on every chat of `answer`'s `chats` that has a goal in `core_dir`'s goals document. Cannot fail.
void attach_chats_goals(std::filesystem::path const& core_dir, Json& answer);

}  // namespace zolk::goals
