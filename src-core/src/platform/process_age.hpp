// How long ago the operating system created this process: the stand-in for the Windows process times call,
// read from /proc/self/stat (the start time in clock ticks since boot) against the boot-time clock.
#pragma once

#include <cstdint>
#include <optional>

namespace zolk::platform {

// Whole milliseconds since the process was created, at the kernel's tick resolution (10 ms on most systems);
// none when /proc cannot be read.
[[nodiscard]] std::optional<std::int64_t> process_age_ms();

}  // namespace zolk::platform
