// One operation of a chat, found by its id wherever it stands in the chat's history, for requests that name the
// operation they act on (the stop of a turn).
#pragma once

#include <optional>
#include <string_view>

#include "app_store/forward.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::app_store {

// The operation `operation_id` as {"id", "kind", "status", "turn_id", "outcome", "created_at", "updated_at"} when
// it belongs to the chat `chat_id`; nothing when there is no such operation or it is another chat's.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<std::optional<Json>> find_chat_action(AppStore& store, std::string_view chat_id,
                                                           std::string_view operation_id);

}  // namespace zolk::app_store
