// The instruction a turn of the principal chat carries while the person has the live answer switched on: how the
// agent keeps its last answer in the chat current as notices arrive.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app_store/forward.hpp"
#include "foundation/result.hpp"

namespace zolk::notices {

// None for a chat other than the principal chat, or while the personalization's `live_answer` is not the boolean
// true (both read from the application store); otherwise the live-answer instruction for the operation's turn.
// Errors: those of the profile and personalization reads (stored_data_invalid, principal_chat_unavailable,
// storage_busy, storage_error).
[[nodiscard]] Result<std::optional<std::string>> live_answer_instructions(app_store::AppStore& store,
                                                                          std::string_view chat_id,
                                                                          std::string_view operation_id);

}  // namespace zolk::notices
