// What a new message means for the chat's goal.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "foundation/caller_kind.hpp"
#include "foundation/result.hpp"

namespace zolk::goals {

// Updates the chat's goal in `core_dir`'s goals document for a new message of `caller` under `operation_id` (none
// when the body has no text id). Errors: those of the goals record.
[[nodiscard]] Result<void> note_goal_on_send(std::filesystem::path const& core_dir, std::string_view chat_id,
                                             std::optional<std::string_view> operation_id, CallerKind caller);

}  // namespace zolk::goals
