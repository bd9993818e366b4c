// The interface's own log entries, posted to /api/v2/debug-log. At most 120 are written per clock minute
// (a window that restarts at each minute boundary, kept process-wide behind its own lock).
#pragma once

#include <cstddef>
#include <filesystem>

#include "foundation/clock.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::debug_log {

inline constexpr std::size_t kUiLinesPerMinute = 120;
inline constexpr std::size_t kUiEventMaxChars = 60;
inline constexpr std::size_t kUiMessageMaxChars = 400;
inline constexpr std::size_t kUiDetailMaxBytes = 2'000;

// Checks the body ({"level","event","message"?,"detail"?}) and writes the line
// {"detail","event","level","message","source":"ui","t"}. Answers {"ok":true,"logged":true}, or
// {"ok":true,"logged":false} when the minute's window is full. A message is cut to its first 400 characters.
// Errors: invalid_input (409, the generic sentence) for any body outside that shape; a refused body does not
// use up the window.
[[nodiscard]] Result<Json> write_ui_log(std::filesystem::path const& base, Json const& body,
                                        Clock const& clock = system_clock());

// Empties the per-minute window, as at process start.
void reset_ui_log_window_for_testing();

}  // namespace zolk::debug_log
