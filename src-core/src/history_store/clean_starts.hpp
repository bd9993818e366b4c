// A chat's request to start its next turn on a fresh thread, without its earlier conversation as context. It
// lives from the chat reset that asks for it until the turn preparation clears it once that turn has started.
#pragma once

#include <string_view>

#include "app_store/forward.hpp"
#include "foundation/result.hpp"

namespace zolk::history_store {

// Detaches the chat from its thread, forgets its stored thread for `engine` (those of other engines stay) and
// records the request with the current time, renewing an earlier one. All or nothing. A chat id without a chat
// row still gets its request recorded.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<void> request_clean_start(app_store::AppStore& store, std::string_view chat_id,
                                               std::string_view engine);

// Errors: storage_busy, storage_error.
[[nodiscard]] Result<bool> has_clean_start(app_store::AppStore& store, std::string_view chat_id);

// Clearing a chat without a request is no error.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<void> clear_clean_start(app_store::AppStore& store, std::string_view chat_id);

}  // namespace zolk::history_store
