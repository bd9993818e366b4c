// The desktop interface's own send: a message to a chat that already has an engine thread is recorded and answered
// "accepted" at once, and its turn is started by a background task. Sends to one chat go one at a time: the chat's
// send lock (Service::send_lock) is held from before the message is recorded until its turn has started or failed,
// so a second message waits for the first one's turn start; other chats do not wait. When a turn cannot start,
// its operation is settled ("failed" when the engine cannot have received it, "uncertain" when it may have) and
// the chat's event stream shows "zolk/sendFailed".
//
// Lock order: the chat's send lock, then the route lock (held only while the message is recorded).
#pragma once

#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "attachments/attachment_operations.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/forward.hpp"
#include "service/send/turn_preparation.hpp"

namespace zolk::service {

// Answers {"accepted": true, "chat_id", "duplicate": false, "operation": {"key", "state": "sending", "turn_id":
// null}} for a message whose turn starts in the background, the send's immediate answer for a steer or a retry,
// and the general request path's answer for a chat without a thread. `path` and `body` must outlive the call.
// Errors: update_applying, update_transition (409, generic sentence), the update gate's refusal, not_found (404)
// "Este chat no existe.", storage_error (the first-message naming), and those of send_chat_message and of the
// general request path.
[[nodiscard]] boost::asio::awaitable<Result<Json>> send_and_start(Service& service, std::string_view path,
                                                                  std::string_view chat_id, Json const& body);

// Claims the send's attachments for the operation and prepares and starts its turn; when either fails, settles the
// operation's status and answers the error. Errors: operation_mismatch, those of prepare_chat_turn, and the
// not-dispatched marking's own error, which then replaces the first.
[[nodiscard]] boost::asio::awaitable<Result<Json>> start_prepared_send(Service& service, std::string_view chat_id,
                                                                       std::string_view message_text,
                                                                       std::string_view operation_id, Json const& chat,
                                                                       attachments::AttachmentBuild const& build,
                                                                       IncludeChat include_chat);

}  // namespace zolk::service
