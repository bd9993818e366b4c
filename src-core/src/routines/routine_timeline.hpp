// A chat's routine notices in its timeline: the notices routines sent to the chat and the outcomes of the waits
// they set ("se cumplió", "venció"), with their receipts and the person's interest in each notice.
#pragma once

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "routines/forward.hpp"

namespace zolk::routines {

// Adds the chat's routine notices and wait outcomes, as the routine store of the runtime keeps them (none without a
// runtime), to the record's `messages` and `native_timeline`.
// Errors: none yet; the routine store's once it keeps notices.
[[nodiscard]] Result<void> add_routine_timeline_items(RoutinesRuntime* runtime, Json& chat);

}  // namespace zolk::routines
