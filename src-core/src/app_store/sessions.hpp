// Sessions group chats: the person names them, chats are put in or taken out of one, and a chat that leaves its
// session loses its regent mark. Also the store-locking read of an engine project with its current objective.
// Every function taking an `AppStore&` takes the store's lock itself; the writers run in one immediate
// transaction each and leave the store unchanged when they fail. The held-connection reads are in
// store_reads.hpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app_store/forward.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "sqlite/forward.hpp"

namespace zolk::app_store {

// Longest session name, in characters (Unicode scalar values).
inline constexpr std::size_t kSessionNameMaxChars = 100;

// The request's `name` trimmed of Unicode white space: 1 to 100 characters, no control characters.
// Errors: invalid_input "El texto de la solicitud no es válido." (`name` not a text), invalid_input
// "Ponle a la sesión un nombre de hasta 100 caracteres.".
[[nodiscard]] Result<std::string> validate_session_name(Json const& request);

// Creates the session `id` (a new UUID when absent) named `name`; the same id with the same name answers the
// stored session unchanged. Request keys: `id`, `name`; checked before the lock.
// Errors: invalid_input (request shape, texts, "La identidad de la acción no es válida.", the name),
// state_conflict "Esa sesión ya existe con otro nombre.", storage_busy, storage_error.
[[nodiscard]] Result<Json> create_session(AppStore& store, Json const& request);

// Errors: not_found "Esa sesión no existe.", storage_busy, storage_error.
[[nodiscard]] Result<Json> read_session(AppStore& store, std::string_view session_id);

// Every session, oldest first (ties in insertion order), each with `chats`, its number of chats.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<Json> list_sessions(AppStore& store);

// Renames the session and moves its `updated_at`, also for the same name. Request keys: `action`, `id` (passed
// through by the caller, not read), `name`. Errors: invalid_input, not_found "Esa sesión no existe.",
// storage_busy, storage_error.
[[nodiscard]] Result<Json> rename_session(AppStore& store, std::string_view session_id, Json const& request);

// Deletes the session; its chats stay, out of any session and without regent mark. Answers `ok`, `deleted`
// and, when deleted, `chats_moved`; a missing session is `deleted` false. Errors: storage_busy, storage_error.
[[nodiscard]] Result<Json> delete_session(AppStore& store, std::string_view session_id);

// Whether the chat may move to the session (none: out of every session): the chat exists, is not the principal
// chat, and the session exists. Errors: not_found "Este chat no existe.", state_conflict "El chat principal no
// se mueve a una sesión.", not_found "Esa sesión no existe.", storage_error; the store form also storage_busy.
[[nodiscard]] Result<void> check_chat_move(sqlite::Database& db, std::string_view chat_id,
                                           std::optional<std::string_view> session_id);
[[nodiscard]] Result<void> check_chat_move(AppStore& store, std::string_view chat_id,
                                           std::optional<std::string_view> session_id);

// Moves the chat (none: out of every session) after `check_chat_move` in the same transaction; the regent mark
// survives only a move to the session the chat is already in, and `updated_at` is not touched. Answers `id`,
// `name`, `session_id` read back from the chat. Errors: those of `check_chat_move`, storage_busy.
[[nodiscard]] Result<Json> move_chat_to_session(AppStore& store, std::string_view chat_id,
                                                std::optional<std::string_view> session_id);

// Errors: not_found "Este proyecto no existe en el motor real.", objective_missing, storage_busy, storage_error.
[[nodiscard]] Result<Json> read_project(AppStore& store, std::string_view project_id);

}  // namespace zolk::app_store
