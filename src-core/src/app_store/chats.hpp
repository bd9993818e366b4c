// Chats: how a `desktop_chats` row comes into being (opened by the person or an agent, the profile's principal
// chat, an integrated routine's chat), how one chat is read with what the interface shows around it, and how
// chats are named. Every operation takes the store's lock itself for its whole run: none may be called while the
// caller already holds it. Writers run in one immediate transaction, so a refusal leaves the store as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app_store/forward.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::app_store {

inline constexpr std::size_t kChatNameMaxChars = 100;
// The name of a chat the person opened until it takes a title from the first message.
inline constexpr std::string_view kNewChatName = "Nuevo chat";
// What a request or notice calls a chat whose name cannot be read.
inline constexpr std::string_view kUnnamedChat = "Un encargo";

// Whether the person asked for a rename that an agent carries out.
enum class PersonAsked { No, Yes };

// Creates a chat from a request with the optional members `id`, `name`, `project_id`, `session_id`, `pinned` and
// `opened_by`, and answers its detail with messages. The same id with the same name and project answers the stored
// chat without writing. Errors: invalid_input (400) for the request's shape and members, not_found (404) for the
// project or session, objective_missing (500), state_conflict (409) "Este chat ya existe con otro contexto.",
// stored_data_invalid (500) for an unreadable personalization, storage_busy, storage_error.
[[nodiscard]] Result<Json> create_chat(AppStore& store, Json const& request);

// The chat's detail with `messages` empty. Errors: not_found (chat, project), objective_missing, storage_busy,
// storage_error.
[[nodiscard]] Result<Json> read_chat(AppStore& store, std::string_view chat_id);
// The chat's detail with its messages. Errors: as `read_chat`.
[[nodiscard]] Result<Json> read_chat_with_messages(AppStore& store, std::string_view chat_id);
// The bare chat row. Errors: not_found "Este chat no existe.", storage_busy, storage_error.
[[nodiscard]] Result<Json> read_chat_row(AppStore& store, std::string_view chat_id);

// The chat's name, or "Un encargo" when it cannot be read or is empty. Never fails.
[[nodiscard]] std::string chat_name_or_default(AppStore& store, std::string_view chat_id);

// Names a chat and records `renamer` in `name_by`; answers `id`, `name` and `session_id`. A name the person gave
// is kept from other renamers unless the person asked; renaming to the very name stored always passes.
// Errors: invalid_input (400) for a trimmed name outside 1 to 100 characters, not_found (404), state_conflict (409)
// for the principal chat and for a routine's chat, name_person_owned (409), storage_busy, storage_error.
[[nodiscard]] Result<Json> rename_chat(AppStore& store, std::string_view chat_id, std::string_view name,
                                       std::string_view renamer, PersonAsked person_asked);
// The person's rename from a request whose only member is `name`. Errors: invalid_input for the request's shape,
// and those of `rename_chat`.
[[nodiscard]] Result<Json> rename_chat_by_person(AppStore& store, std::string_view chat_id, Json const& request);

// Gives a chat the person opened a title derived from their message, only while it still bears "Nuevo chat";
// true when the name changed. Errors: storage_busy, storage_error.
[[nodiscard]] Result<bool> rename_chat_if_unchanged(AppStore& store, std::string_view chat_id, std::string_view text);

// Makes the pinned chat follow the assistant's name; nothing happens for a chat that is not pinned.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<void> rename_principal_chat(AppStore& store, std::string_view chat_id, std::string_view name);

// The principal chat's id, creating it with `name` while the profile has no chats at all.
// Errors: those of `ensure_profile_identity`, principal_chat_unavailable (409) when chats exist without a
// principal one, storage_busy, storage_error.
[[nodiscard]] Result<std::string> ensure_principal_chat(AppStore& store, std::string_view name);

// The one chat of an integrated routine, created with `name` on first use. Errors: storage_busy, storage_error.
[[nodiscard]] Result<std::string> ensure_routine_chat(AppStore& store, std::string_view routine_id,
                                                      std::string_view name);

// Returns an "uncertain" chat without an engine thread to "ready" when none of its operations reached the engine:
// its unbound operations become "failed" with the outcome {"never_sent":true}. Answers how many failed (0 also when
// the chat was left as it was). Errors: storage_busy, storage_error.
[[nodiscard]] Result<std::int64_t> settle_never_sent_operations(AppStore& store, std::string_view chat_id);

}  // namespace zolk::app_store
