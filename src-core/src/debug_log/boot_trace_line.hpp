// The boot trace's one line in the daily debug log, written when the first successful chat load finishes the
// trace.
#pragma once

#include <filesystem>
#include <string_view>

#include "foundation/clock.hpp"

namespace zolk::debug_log {

// Marks `phase` and finishes the boot trace; the call that finishes it writes {"event":"boot","level":"info",
// "loaded_ms","ms","phases","source":"core","t"} under `base`, where "ms" is the time of the last recorded phase
// (0 when none) and "phases" maps each phase to its time. Later calls do nothing. A failed write is dropped.
void boot_trace_finish(std::filesystem::path const& base, std::string_view phase, Clock const& clock = system_clock());

}  // namespace zolk::debug_log
