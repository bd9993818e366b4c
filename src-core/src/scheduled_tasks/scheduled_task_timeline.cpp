#include "scheduled_tasks/scheduled_task_timeline.hpp"

namespace zolk::scheduled_tasks {

// FIXME: reminders and resumptions come with the scheduler tool; until it is launched no chat has any, and the
// interface must not offer to schedule.
Result<void> add_scheduled_task_timeline_items(routines::RoutinesRuntime* /*runtime*/, Json& chat)
{
    if (chat.is_object())
        chat["schedule_available"] = false;
    return {};
}

}  // namespace zolk::scheduled_tasks
