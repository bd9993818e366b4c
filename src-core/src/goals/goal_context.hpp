// The chat's goal as a turn of that chat is told about it, read from the goals document (`goals.json` in the core
// state folder).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zolk::goals {

// The goal text of the chat's next turn. For an engine that follows goals itself (`native_goals`): an active goal
// in the form that engine is given, a paused goal ("paused_…") as a note to hold off; for any other engine only an
// active goal, with the note on the separate judge. None without a goal, in any other state, or when the document
// cannot be read (the goals store reports that elsewhere). Never fails.
[[nodiscard]] std::optional<std::string> goal_context_text(std::filesystem::path const& root, std::string_view chat_id,
                                                           bool native_goals);

}  // namespace zolk::goals
