// What a send records about its operation beside the operation row itself: that the person wrote it, which
// person's message a steered turn belongs to, and that a prepared operation never reached the engine.
#pragma once

#include <optional>
#include <string_view>

#include "app_store/forward.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::app_store {

// Notes the operation as the person's own message, with the time now. A second call changes nothing.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<void> record_person_turn(AppStore& store, std::string_view operation_id);

// Ties the turn's operation to the person's message it answers (`root_operation`), both ways, in one transaction.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<void> record_chat_root_turn(AppStore& store, std::string_view turn_operation,
                                                 std::string_view root_operation);

// The operation never reached the engine: its status becomes "failed" (the chat follows) and, while it stays
// failed without a turn, its outcome says so ({"local_not_dispatched": true}), in one transaction.
// Errors: not_found (operation), state_conflict (the status machine's refusals), storage_busy, storage_error.
[[nodiscard]] Result<void> mark_action_not_dispatched(AppStore& store, std::string_view operation_id);

// Whether an operation row is failed without a turn and carries the not-dispatched mark in its outcome.
[[nodiscard]] bool outcome_marks_not_dispatched(Json const& operation);

// A send whose operation was marked not dispatched is sent again under the same id: the operation becomes
// "prepared" again (outcome cleared) and the chat "working", in one transaction, when the operation belongs to the
// chat, is still failed without a turn and marked not dispatched, and the chat can take a send. Answers the
// reopened operation row, or none when the operation is not such an operation (nothing changes then).
// Errors: state_conflict (409) "Comprueba el estado anterior antes de enviar; el borrador se conserva." (the chat
// is paused, working, stopping, uncertain or waiting for an approval), state_conflict "El proyecto está pausado
// por ti.", not_found (chat, project), storage_busy, storage_error.
[[nodiscard]] Result<std::optional<Json>> reopen_undispatched_send(AppStore& store, std::string_view chat_id,
                                                                   std::string_view operation_id);

}  // namespace zolk::app_store
