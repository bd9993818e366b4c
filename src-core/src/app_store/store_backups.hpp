// Verified copies of a store's database file, kept next to it: made with VACUUM INTO into a ".part" file,
// checked with PRAGMA quick_check, and only then given their final name. Only the three newest are kept.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "foundation/result.hpp"
#include "sqlite/forward.hpp"

namespace zolk::app_store {

struct StoreBackup {
    std::filesystem::path path;
    std::filesystem::file_time_type written;
};

inline constexpr std::size_t kKeptStoreBackups = 3;

// Copies the database through `db` (the store's own connection outside a transaction, or a read-only one) and
// answers the verified copy's path. Nothing is left behind on failure.
// Errors: storage_error (copy, open or check failed to run), backup_invalid (check not "ok", rename failed).
[[nodiscard]] Result<std::filesystem::path> backup_app_store(sqlite::Database& db,
                                                             std::filesystem::path const& database_path);

// The database's backups, newest first; empty when the folder cannot be read.
[[nodiscard]] std::vector<StoreBackup> list_store_backups(std::filesystem::path const& database_path);

// Deletes every backup but the three newest; failures are ignored.
void prune_store_backups(std::filesystem::path const& database_path);

// Makes the day's copy when none exists or the newest is a day old or more (not when it lies in the future),
// first removing partial copies an interrupted run left. Nothing when no copy was due.
// Errors: storage_error, backup_invalid.
[[nodiscard]] Result<std::optional<std::filesystem::path>> daily_store_copy(std::filesystem::path const& database_path);

}  // namespace zolk::app_store
