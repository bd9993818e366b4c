// The refusals of a send's attachments.
#pragma once

#include "foundation/core_error.hpp"

namespace zolk::attachments {

// invalid_attachment, 400, "El adjunto no es válido.": attachments that are not null or an array, a malformed
// reference, a send without any input item, or an empty turn id.
[[nodiscard]] CoreError invalid_attachment();

// attachment_denied, 404, "Este adjunto no está disponible en esta conversación.": a reference the chat does not
// hold.
[[nodiscard]] CoreError attachment_denied();

}  // namespace zolk::attachments
