#include "routines/routine_run_context.hpp"

namespace zolk::routines {

// FIXME: routine runs, wait outcomes and Regente beats and tasks are recorded with the routines runtime's run
// store; until it exists no operation belongs to a run, so every operation answers as an ordinary one.

Result<std::string> routine_run_context(RoutinesRuntime* /*runtime*/, std::string_view /*operation_id*/)
{
    return std::string();
}

Result<bool> routine_run_skips_handover(RoutinesRuntime* /*runtime*/, std::string_view /*operation_id*/)
{
    return false;
}

Result<std::int64_t> regent_runs_in_day(RoutinesRuntime* /*runtime*/, std::string_view /*chat_id*/,
                                        std::int64_t /*now_ms*/)
{
    return std::int64_t{0};
}

}  // namespace zolk::routines
