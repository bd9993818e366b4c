// The daily debug log: one file of JSON lines per UTC day in base/.zolk-runtime/core/logs, named
// zolk-YYYY-MM-DD.jsonl. Any thread may append; nothing is read back and no failure reaches the writer.
//
// Process-wide state (each behind its own lock, never two held at once): the register of the day each logs
// folder was last pruned, and the write lock that makes every size check and append land whole.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "foundation/clock.hpp"
#include "foundation/json.hpp"

namespace zolk::debug_log {

// A moment in UTC with millisecond precision.
using UtcTime = std::chrono::sys_time<std::chrono::milliseconds>;

// A day's file stops taking lines once it holds this many bytes (20 MiB); the check comes before each write.
inline constexpr std::uintmax_t kMaxDailyFileBytes = 20'971'520;
// Days older than this before "now" are deleted by pruning.
inline constexpr std::int64_t kKeptLogSeconds = 1'209'600;
// The newest files are kept up to this many bytes in all (200 MiB).
inline constexpr std::uintmax_t kMaxLogFolderBytes = 209'715'200;

// The clock read as whole milliseconds since 1970 UTC; a clock before the epoch gives the epoch itself.
[[nodiscard]] UtcTime utc_now_millis(Clock const& clock = system_clock());

// "2026-03-04T05:06:07.089Z": RFC 3339 in UTC with exactly three fractional digits.
[[nodiscard]] std::string log_timestamp_text(UtcTime moment);
// "2026-03-04": the UTC date.
[[nodiscard]] std::string log_date_text(UtcTime moment);

// base/.zolk-runtime/core/logs
[[nodiscard]] std::filesystem::path logs_folder(std::filesystem::path const& base);

// Adds "t" (replacing the caller's) and appends the object as one compact line to the day's file. A value
// that is not an object is dropped. Every failure is swallowed: the line is lost and the caller is not told.
void append_debug_log(std::filesystem::path const& base, Json fields, Clock const& clock = system_clock());

// Deletes the day files dated before fourteen days ago, and the older ones beyond 200 MiB in all. Names that
// are not zolk-YYYY-MM-DD.jsonl are never touched. Failures are swallowed. Called by the append at the first
// write of each UTC day per logs folder.
void prune_debug_logs(std::filesystem::path const& logs, UtcTime now);

// Forgets which folders were pruned, as at process start, so the next append prunes again.
void reset_prune_register_for_testing();

}  // namespace zolk::debug_log
