// The last local calendar day on which the person used Zolk, kept process-wide for the daily diagnostics report.
#pragma once

#include <cstdint>

namespace zolk {

// Stores today's local date (days since 1970-01-01) by exchange; answers whether the stored day changed, which is
// when the waiter of the daily report has something new to look at. Never fails.
bool mark_active_day();

// The day last stored by mark_active_day, or -1 when none was.
[[nodiscard]] std::int64_t last_active_day();

}  // namespace zolk
