// The engine's two kinds of native sub-agent items reduced to one shape, so the history shows every sub-agent
// step as a "collabToolCall" with the threads it concerns.
#pragma once

#include <optional>
#include <string_view>

#include "foundation/json.hpp"

namespace zolk::native_history {

// A thread id as the engine names sub-agent threads: 1 to 150 ASCII letters, digits, "_" or "-".
[[nodiscard]] bool is_subagent_thread_id(std::string_view text);

// For a "subAgentActivity" item with a valid `agentThreadId` and a known `kind`, or a "collabAgentToolCall"
// item whose `receiverThreadIds` is a list: {`type` "collabToolCall", `tool`, `receiver_thread_ids`,
// `result`, and `sender_thread_id` for the second kind}. Nothing for every other item.
[[nodiscard]] std::optional<Json> native_subagent_event(Json const& item);

}  // namespace zolk::native_history
