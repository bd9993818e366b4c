// La respuesta viva: the state of a chat's live answer (the answer that notices keep rewriting), as a chat record
// shows it.
#pragma once

#include "app_store/forward.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::notices {

// Sets the record's `live_answer` to the live-answer state (in the application store) of the chat named by its
// `id`, or removes the key when the chat has none; a record without a text `id` is left alone.
// Errors: none yet; the store's once live answers are read.
[[nodiscard]] Result<void> live_answer_state_request(app_store::AppStore& store, Json& chat);

}  // namespace zolk::notices
