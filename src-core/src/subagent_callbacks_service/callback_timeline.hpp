// A chat timeline page as the interface shows it around subagent callbacks: the root thread's recent callbacks,
// and the answers that callback turns produced marked as coming from a subagent notice, not from the person.
#pragma once

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "subagent_callbacks/forward.hpp"

namespace zolk::subagent_callbacks_service {

// Sets the page's `subagent_callbacks` to the JSON forms of its thread's callbacks (newest first, at most 100) and
// marks every answer item of `messages` and `native_timeline` whose `turn_id` is the turn of one of them with
// `origin` "subagent_callback" and its provenance. A page without a text `thread_id` is left as it is.
// Errors: storage_error, storage_busy (the page is then left as it was).
[[nodiscard]] Result<void> subagent_callback_timeline(subagent_callbacks::SubagentCallbackStore& store, Json& page);

}  // namespace zolk::subagent_callbacks_service
