// Reads that many store operations share on a connection the caller already holds (lock taken, usually inside
// its own transaction): a chat's existence, a session, an engine project with its current objective, and a
// chat's detail. The forms that take the store lock themselves live beside the operations that own them.
#pragma once

#include <string_view>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "sqlite/forward.hpp"

namespace zolk::app_store {

// Errors: not_found "Este chat no existe.", storage_error.
[[nodiscard]] Result<void> require_chat_exists(sqlite::Database& db, std::string_view chat_id);

// The session row. Errors: not_found "Esa sesión no existe.", storage_error.
[[nodiscard]] Result<Json> read_session(sqlite::Database& db, std::string_view session_id);

// The Codex project's row with `objective` (its current revision, or null for an imported project at revision 0).
// Errors: not_found "Este proyecto no existe en el motor real.", objective_missing, storage_error.
[[nodiscard]] Result<Json> read_project(sqlite::Database& db, std::string_view project_id);

enum class WithMessages { No, Yes };

// The chat's row with `messages` (empty without them), `history_source`, `history_confirmed`, the last 100
// `activity` rows, the 10 newest `actions` and, for a chat in a project, `project`.
// Errors: not_found "Este chat no existe.", the project read's errors, storage_error.
[[nodiscard]] Result<Json> read_chat_detail(sqlite::Database& db, std::string_view chat_id, WithMessages with_messages);

// The principal chat's id as stored in the profile, or nothing. Errors: storage_error.
[[nodiscard]] Result<std::optional<std::string>> stored_principal_chat_id(sqlite::Database& db);

}  // namespace zolk::app_store
