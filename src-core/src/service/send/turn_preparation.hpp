// Turning a prepared operation into a running engine turn: the chat's developer instructions, its engine thread
// (the existing one resumed, or a new one in the chat's working folder), the thread's and folder's bindings, the
// turn's model, its context items and the turn start itself, whose turn id is then bound to the operation.
//
// Runs as one task on the async runtime and holds no lock across a wait; the harness and the stores lock each
// access themselves. When it fails, the operation keeps the status it had and the caller settles it.
#pragma once

#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "attachments/attachment_operations.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/forward.hpp"

namespace zolk::service {

// Whether the answer of a turn preparation also carries the chat's short live state.
enum class IncludeChat : bool { No = false, Yes = true };

// Starts the turn of the prepared operation `operation_id` with the message `message_text` and the send's input
// items and fingerprint (`send_input`). `chat` is the chat record as read before the send (`thread_id`,
// `project_id`…). Answers {"duplicate": false, "operation": the harness's operation record} and, with
// IncludeChat::Yes, `chat` (chat_live_brief). Writes one "send.prepare" debug-log line when it succeeds.
// Errors: thread_denied, thread_busy, auth_required, workspace_denied, io_error, uncertain (the engine named no
// turn), import_continuation_required, not_found (project), and those of the instructions, the profile identity,
// the engine connection, resume and thread start, the store bindings, the turn context and start_turn, unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> prepare_chat_turn(Service& service, std::string_view chat_id,
                                                                     std::string_view message_text,
                                                                     std::string_view operation_id, Json const& chat,
                                                                     attachments::AttachmentBuild const& send_input,
                                                                     IncludeChat include_chat);

// The entry of routines, scheduled tasks and the onboarding introduction: prepare_chat_turn with the chat's brief.
// Errors: those of prepare_chat_turn.
[[nodiscard]] boost::asio::awaitable<Result<Json>> start_chat_turn(Service& service, std::string_view chat_id,
                                                                   std::string_view message_text,
                                                                   std::string_view operation_id, Json const& chat,
                                                                   attachments::AttachmentBuild const& send_input);

}  // namespace zolk::service
