#include "routines/routine_timeline.hpp"

namespace zolk::routines {

// FIXME: routine notices and wait outcomes come with the routine store; until then no chat has any, so the
// timeline stays as it is.
Result<void> add_routine_timeline_items(RoutinesRuntime* /*runtime*/, Json& /*chat*/) { return {}; }

}  // namespace zolk::routines
