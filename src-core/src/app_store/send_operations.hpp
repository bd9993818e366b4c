// Recording a message that reaches a chat turn: one operation row keyed by the caller's operation id, written
// with the person's message and the chat's move to "working", all in one transaction. The same operation id
// with the same chat and payload fingerprint is the same send: repeating it is harmless.
#pragma once

#include <string_view>

#include "app_store/forward.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "sqlite/forward.hpp"

namespace zolk::app_store {

inline constexpr std::size_t kMaxSendCharacters = 12'000;

struct PreparedSend {
    Json operation;  // the operation row as stored
    bool created;    // false when this very send was recorded before
};

// A plain text send; the fingerprint is the SHA-256 of the untrimmed body.
// Errors: invalid_input (blank or over 12,000 characters, bad operation id), state_conflict (another send under
// this id; the chat or its project cannot take a send now), not_found (chat, project), storage_busy, storage_error.
[[nodiscard]] Result<PreparedSend> prepare_user_send(AppStore& store, std::string_view chat_id, std::string_view body,
                                                     std::string_view operation_id);

// The same write with a fingerprint the caller computed (64 lower-case hex digits).
// Errors: as `prepare_user_send`, with invalid_input "El mensaje o su huella de entrada no es válido.".
[[nodiscard]] Result<PreparedSend> prepare_send_operation(AppStore& store, std::string_view chat_id,
                                                          std::string_view body, std::string_view operation_id,
                                                          std::string_view payload_fingerprint);

// The operation that carries a finished side task's notice back into a chat (kind "subagent_callback"), without
// a chat message. Errors: invalid_input, not_found, state_conflict (chat busy, project paused), storage_busy,
// storage_error (also for an operation id already stored).
[[nodiscard]] Result<void> record_callback_operation(AppStore& store, std::string_view chat_id,
                                                     std::string_view operation_id, std::string_view payload_fingerprint);

// The admission of a new send: the chat exists, is free (not paused, working, stopping, uncertain or waiting for
// an approval) and its project is not paused by the person.
// Errors: not_found "Este chat no existe.", state_conflict (the chat is busy; its project is paused by the person),
// the project read's errors, storage_error.
// On a connection the caller holds, inside its transaction.
[[nodiscard]] Result<void> require_chat_takes_send(sqlite::Database& db, std::string_view chat_id);

}  // namespace zolk::app_store
