// La respuesta viva: the state of a chat's live answer (the answer that notices keep rewriting), as a chat record
// shows it.
#pragma once

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/forward.hpp"

namespace zolk::notices {

// Sets the record's `live_answer` to the live-answer state of the chat named by its `id`, or removes the key when
// the chat has none; a record without a text `id` is left alone.
// Errors: none yet; the store's once live answers are read.
[[nodiscard]] Result<void> live_answer_state_request(service::Service& service, Json& chat);

}  // namespace zolk::notices
