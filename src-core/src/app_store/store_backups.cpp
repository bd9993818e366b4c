#include "app_store/store_backups.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "app_store/app_store_errors.hpp"
#include "foundation/utf8.hpp"
#include "foundation/uuid.hpp"
#include "sqlite/database.hpp"

namespace zolk::app_store {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBackupMarker = ".before-core-";
constexpr std::string_view kBackupSuffix = ".sqlite3";
constexpr std::string_view kPartialSuffix = ".part";
constexpr auto kDailyCopyAge = std::chrono::seconds(86400);

// The prefix every backup of this database starts with. A file name that is not valid text is replaced by
// "zolk", both to name copies and to find them.
std::string backup_prefix(fs::path const& database_path)
{
    std::string name = database_path.filename().native();
    if (!is_valid_utf8(name))
        name = "zolk";
    return name + std::string(kBackupMarker);
}

// Entry names of the database's folder, read as text with invalid sequences replaced.
std::vector<std::pair<fs::path, std::string>> folder_entries(fs::path const& database_path)
{
    std::vector<std::pair<fs::path, std::string>> entries;
    auto const folder = database_path.parent_path();
    if (folder.empty())
        return entries;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        entries.emplace_back(it->path(), to_valid_utf8(it->path().filename().native()));
    return entries;
}

void remove_quietly(fs::path const& path)
{
    std::error_code ec;
    fs::remove(path, ec);
}

Result<void> verify_copy(fs::path const& partial)
{
    ZOLK_TRY_ASSIGN(auto copy, sqlite::Database::open(partial, sqlite::OpenMode::ReadWrite));
    ZOLK_TRY_ASSIGN(auto statement, copy.prepare("PRAGMA quick_check"));
    ZOLK_TRY_ASSIGN(bool const has_row, statement.step());
    if (!has_row || statement.column_text(0) != "ok")
        return std::unexpected(backup_invalid());
    return {};
}

}  // namespace

Result<fs::path> backup_app_store(sqlite::Database& db, fs::path const& database_path)
{
    auto const backup = database_path.parent_path() /
                        (backup_prefix(database_path) + new_uuid_v4() + std::string(kBackupSuffix));
    auto partial = backup;
    partial += kPartialSuffix;

    auto const result = [&]() -> Result<void> {
        ZOLK_TRY(db.execute("VACUUM main INTO ?1", partial.native()));
        ZOLK_TRY(verify_copy(partial));  // the copy's connection is closed when this returns
        std::error_code ec;
        fs::rename(partial, backup, ec);
        if (ec)
            return std::unexpected(backup_invalid());
        return {};
    }();
    if (!result) {
        remove_quietly(partial);
        return std::unexpected(result.error());
    }
    return backup;
}

std::vector<StoreBackup> list_store_backups(fs::path const& database_path)
{
    auto const prefix = backup_prefix(database_path);
    std::vector<StoreBackup> backups;
    for (auto const& [path, name] : folder_entries(database_path)) {
        if (!name.starts_with(prefix) || !name.ends_with(kBackupSuffix))
            continue;
        std::error_code ec;
        auto const written = fs::last_write_time(path, ec);
        if (!ec)
            backups.push_back({path, written});
    }
    std::sort(backups.begin(), backups.end(), [](auto const& a, auto const& b) { return a.written > b.written; });
    return backups;
}

void prune_store_backups(fs::path const& database_path)
{
    auto const backups = list_store_backups(database_path);
    for (std::size_t i = kKeptStoreBackups; i < backups.size(); ++i)
        remove_quietly(backups[i].path);
}

Result<std::optional<fs::path>> daily_store_copy(fs::path const& database_path)
{
    auto const prefix = backup_prefix(database_path);
    for (auto const& [path, name] : folder_entries(database_path)) {
        if (name.starts_with(prefix) && name.ends_with(kPartialSuffix))
            remove_quietly(path);
    }

    auto const backups = list_store_backups(database_path);
    if (!backups.empty()) {
        auto const now = fs::file_time_type::clock::now();
        auto const newest = backups.front().written;
        if (newest > now || now - newest < kDailyCopyAge)
            return std::optional<fs::path>{};
    }

    ZOLK_TRY_ASSIGN(auto db, sqlite::Database::open(database_path, sqlite::OpenMode::ReadOnly));
    ZOLK_TRY(db.set_busy_timeout(std::chrono::seconds(10)));
    ZOLK_TRY_ASSIGN(auto backup, backup_app_store(db, database_path));
    prune_store_backups(database_path);
    return std::optional<fs::path>(std::move(backup));
}

}  // namespace zolk::app_store
