#include "scheduled_tasks/scheduled_turn.hpp"

namespace zolk::scheduled_tasks {

// FIXME: scheduled tasks keep no store yet, so no turn is one of theirs.
Result<std::string> scheduled_turn_instructions(routines::RoutinesRuntime* /*runtime*/,
                                                std::string_view /*operation_id*/)
{
    return std::string();
}

}  // namespace zolk::scheduled_tasks
