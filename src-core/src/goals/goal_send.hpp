// What a new message means for the chat's goal.
#pragma once

#include <optional>
#include <string_view>

#include "foundation/result.hpp"
#include "service/caller_kind.hpp"
#include "service/forward.hpp"

namespace zolk::goals {

// Updates the chat's goal for a new message of `caller` under `operation_id` (none when the body has no text id).
// Errors: those of the goals record.
[[nodiscard]] Result<void> note_goal_on_send(service::Service& service, std::string_view chat_id,
                                             std::optional<std::string_view> operation_id, service::CallerKind caller);

}  // namespace zolk::goals
