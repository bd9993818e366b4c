// The attachments of one send: turning the message and its attachment references into the engine's input items
// with the send's payload fingerprint, and recording, once per operation, which chat and payload the operation's
// attachments were claimed for and which turn finally carried them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::attachments {

struct AttachmentStore;

// What a send hands on to its turn.
struct AttachmentBuild {
    std::vector<Json> items;  // the engine input items: the message text first (when not blank), then attachments
    std::string fingerprint;  // 64 lower-case hexadecimal digits
    Json receipts = Json::array();  // the attachments' records, as the claim keeps them
};

// `attachments` is the request's value: null (or missing) for none, or an array of references. The fingerprint is
// the SHA-256 of the compact JSON {"attachments": records, "text": text}.
// Errors: invalid_attachment (400) "El adjunto no es válido." (another value than null or an array, a malformed
// reference, or no input item at all), attachment_denied (404) "Este adjunto no está disponible en esta
// conversación." (a reference the chat does not hold).
[[nodiscard]] Result<AttachmentBuild> build_attachment_inputs(AttachmentStore& store, std::string_view chat_id,
                                                              std::string_view text, Json const& attachments);

// Claims the build for the operation; the same chat and fingerprint again is accepted unchanged.
// Errors: operation_mismatch (409) "Este envío corresponde a otro mensaje." (another chat or payload),
// storage_busy, storage_error.
[[nodiscard]] Result<void> claim_attachment_operation(AttachmentStore& store, std::string_view chat_id,
                                                      std::string_view operation_id, AttachmentBuild const& build);

// Binds the claimed operation to its turn (only while unbound or bound to the same turn). An operation without a
// claim changes nothing. Errors: invalid_attachment (an empty turn id), storage_busy, storage_error.
[[nodiscard]] Result<void> bind_attachment_turn(AttachmentStore& store, std::string_view operation_id,
                                                std::string_view turn_id);

}  // namespace zolk::attachments
