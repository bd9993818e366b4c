// A chat's scheduled tasks in its timeline: the reminders and resumptions set for the chat, and whether the
// scheduling tool can be offered at all.
#pragma once

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "routines/forward.hpp"

namespace zolk::scheduled_tasks {

// Adds the chat's reminders and resumptions, as the scheduled-task store of the routines runtime keeps them (none
// without a runtime), to the record's timeline and sets `schedule_available`.
// Errors: none yet; schedule_identity_unavailable and schedule_invalid once tasks are kept.
[[nodiscard]] Result<void> add_scheduled_task_timeline_items(routines::RoutinesRuntime* runtime, Json& chat);

}  // namespace zolk::scheduled_tasks
