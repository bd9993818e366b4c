// The read side of the chats: the overview of all chats, engine projects and sessions; single lookups of a
// chat's existence, messages and integrated routine; the chat fingerprint that tells the timeline whether
// anything in a chat changed; and two connection counters read around the timeline assembly. Nothing here
// writes. Each function takes the store's lock for its own statements and opens no transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_store/forward.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::app_store {

// `chats` (pinned first, then most recently changed), `projects` (engine projects, most recently changed
// first) and `sessions` (oldest first, without chat counts), read under one lock.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<Json> list_chats_projects_sessions(AppStore& store);

// Errors: not_found "Este chat no existe.", storage_busy, storage_error.
[[nodiscard]] Result<void> require_chat_exists(AppStore& store, std::string_view chat_id);

// The chat's messages, oldest first; empty for a chat that does not exist. Errors: storage_busy, storage_error.
[[nodiscard]] Result<Json> list_chat_messages(AppStore& store, std::string_view chat_id);

// The chat's integrated routine; nothing when the chat has none or does not exist.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<std::optional<std::string>> read_chat_integrated_routine(AppStore& store,
                                                                              std::string_view chat_id);

// A text that changes whenever the chat row, its operations, messages, activity or stored history state change,
// and only then; compare two for equality, it means nothing else. A missing chat is no error.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<std::string> chat_fingerprint(AppStore& store, std::string_view chat_id);

// The connection's page-cache misses so far (not reset). Never fails: 0 when the lock is poisoned.
[[nodiscard]] std::uint32_t app_store_cache_misses(AppStore& store);

// Rows inserted, updated or deleted through the connection since it opened; two equal readings mean nothing
// was written in between. Errors: storage_busy.
[[nodiscard]] Result<std::int64_t> app_store_total_changes(AppStore& store);

}  // namespace zolk::app_store
