// The usage database `usage.sqlite3` of the core state folder: its opening with the schema and migrations, and
// the statements the usage writer's jobs run. Every statement commits on its own; the writer owns one connection,
// limit readings open their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "foundation/result.hpp"
#include "sqlite/database.hpp"

namespace zolk::usage {

inline constexpr std::string_view kUsageDbFileName = "usage.sqlite3";

// Turn rows are kept 90 days, limit readings 366 days.
inline constexpr std::int64_t kTurnRetentionMs = 7'776'000'000;
inline constexpr std::int64_t kLimitRetentionMs = 31'622'400'000;

// Opens (creating when missing) the database, runs the schema batch and adds the columns that older files lack.
// Errors: storage_error when the open, the schema or a migration fails.
[[nodiscard]] Result<sqlite::Database> open_usage_db(std::filesystem::path const& path);

// Creates the turn's row, started now and marked "live", unless it exists.
// Errors: storage_error.
[[nodiscard]] Result<void> insert_live_turn(sqlite::Database& db, std::string_view turn_id, std::string_view thread_id,
                                            std::string_view engine, std::int64_t now_ms);

// Stores one rate-limit reading with a connection of its own: an account over 80 bytes, a window name that is empty
// or over 64 bytes, or a used fraction that is not finite is dropped; the fraction is clamped to 0..1, a missing
// reset time is stored as 0, and a reading of the same window and reset time replaces the earlier one. Old
// readings are pruned afterwards. Every failure is dropped.
void upsert_limit(std::filesystem::path const& db_path, std::string_view engine, std::string_view account,
                  std::string_view window, double used, std::optional<std::int64_t> resets_at, std::int64_t now_ms);

}  // namespace zolk::usage
