// The boot trace: when each named start-up phase was first reached, in milliseconds since the process started.
// Process-wide, behind one lock; any thread may mark. It records one start-up only: once finished (by the first
// successful chat load), further marks are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolk {

inline constexpr std::size_t kMaxBootPhases = 64;

struct BootPhase {
    std::string name;
    std::int64_t at_ms = 0;  // since the process started
};

// Records the phase the first time it is reached; a later mark of the same phase and a phase past the 64th are
// ignored. Never fails.
void boot_trace_mark(std::string_view phase);

// Marks `phase` and closes the trace. Only the call that closes it gets the recorded phases back (to write the
// trace's one line); a call on a closed trace changes nothing and gets none.
[[nodiscard]] std::optional<std::vector<BootPhase>> finish_boot_trace(std::string_view phase);

// The phases recorded so far, in the order they were first reached.
[[nodiscard]] std::vector<BootPhase> boot_trace_phases();

// Milliseconds elapsed since the trace's own start, on the monotonic clock.
[[nodiscard]] std::int64_t boot_trace_elapsed_ms();

// Forgets every phase and opens the trace again. The trace is process-wide; tests start from an empty one.
void reset_boot_trace_for_testing();

}  // namespace zolk
