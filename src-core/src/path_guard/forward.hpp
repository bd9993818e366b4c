// The path guards' types for headers that only pass them along.
#pragma once

namespace zolk::path_guard {

struct RootFolder;
struct OpenOptions;
struct GuardedFolder;

}  // namespace zolk::path_guard
