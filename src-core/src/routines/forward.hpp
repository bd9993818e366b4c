// Declarations of the routines module's types, for headers that only pass them around.
#pragma once

namespace zolk::routines {

struct RoutinesRuntime;

}  // namespace zolk::routines
