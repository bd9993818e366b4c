// Declarations of the child-process types, for headers that only pass them along.
#pragma once

namespace zolk::process {

struct EnvironmentVariable;
struct SpawnOptions;
struct ExitStatus;
class ChildProcess;

}  // namespace zolk::process
