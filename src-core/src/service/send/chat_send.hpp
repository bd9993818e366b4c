// Sending one message to one chat. The message either steers the turn running on the chat's engine thread, or is
// recognised as a retry of a send already recorded (same operation id, same payload), or is recorded as a new
// prepared operation whose turn the caller then starts. A message that cannot be sent now (the engine not signed
// in or not under the fixed execution policy, the profile unfinished) is refused before anything is recorded, so
// the sender keeps its draft.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "attachments/attachment_operations.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/dispatch/caller_kind.hpp"
#include "service/forward.hpp"

namespace zolk::service {

// The keys a send's body may hold.
inline constexpr std::string_view kSendBodyKeys[] = {"text", "operation_id", "attachments", "origin", "voice"};

// Whether the caller answers at once and starts the turn later (the fast send), which shortens the answers.
enum class AcceptEarly : bool { No = false, Yes = true };

// A message recorded as a prepared operation, waiting for its turn to start.
struct PreparedSend {
    std::string text;
    std::string operation_id;
    attachments::AttachmentBuild build;  // the engine input items, the payload fingerprint and the receipts
};

// Either the answer to give at once (steered, or a retry of a recorded send), or the prepared send.
using SendOutcome = std::variant<Json, PreparedSend>;

// The origin recorded for a person's message: "desktop" without a text `origin`, the two remote client names as
// they are, "remoto" for any other text. An agent's or a background service's message has none.
[[nodiscard]] std::optional<std::string> message_origin(Json const& body, CallerKind caller);

// `chat` is the chat's record as the caller read it just before (`state`, `thread_id`, `actions`).
//
// A retried operation that was stored but never reached the engine (marked not dispatched) is sent again rather
// than answered as a duplicate; a failure after the message is recorded marks the operation not dispatched, so a
// retry can send it. Errors: invalid_input (400) "Campos fuera del contrato." / "Falta un campo válido.",
// auth_required, execution_policy_unverified, profile_required (all 409), import_continuation_required,
// not_found, invalid_attachment, attachment_denied, operation_mismatch, the steer's refusals (invalid_input
// "Mensaje o identidad de envío inválidos." and the engine's), the store's (invalid_input, state_conflict,
// storage_busy, storage_error), stored_data_invalid, import_continuation_folder_missing, io_error.
[[nodiscard]] boost::asio::awaitable<Result<SendOutcome>> send_chat_message(Service& service, std::string_view chat_id,
                                                                            Json const& body, Json const& chat,
                                                                            CallerKind caller, AcceptEarly accept_early);

}  // namespace zolk::service
