// The routine chip of each chat in the chat list: which chats a routine of the profile targets.
#pragma once

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "routines/forward.hpp"

namespace zolk::routines {

// Sets `routine` on every chat of `answer`'s `chats` that a routine of the profile targets; nothing when the
// routines runtime is not set up (null). Errors: none yet; schedule_identity_unavailable (409) and storage_error
// once the routine store lists routines.
[[nodiscard]] Result<void> attach_chats_routines(RoutinesRuntime* runtime, Json& answer);

}  // namespace zolk::routines
