// The journal database `journal.sqlite3`: its connection and schema, its meta values, loading the journal
// back from its rows, and the open that decides whether a database is usable.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "journal_store/forward.hpp"
#include "sqlite/database.hpp"

namespace zolk::journal_store {

inline constexpr std::string_view kJournalDatabaseFile = "journal.sqlite3";

inline constexpr std::string_view kMetaNextEvent = "next_event";
inline constexpr std::string_view kMetaRecoveryRequired = "recovery_required";
inline constexpr std::string_view kMetaOldFile = "old_file";

inline constexpr std::string_view kUpsertRowSql =
    "INSERT INTO rows(part,key,body) VALUES(?1,?2,?3) ON CONFLICT(part,key) DO UPDATE SET body=excluded.body";
inline constexpr std::string_view kInsertEventSql = "INSERT OR REPLACE INTO events(id,body) VALUES(?1,?2)";

// A meta value; nothing when the key has no row. storage_error when the query fails.
[[nodiscard]] Result<std::optional<std::string>> read_meta(sqlite::Database& db, std::string_view key);
// Sets a meta value, replacing an earlier one. storage_error when the statement fails.
[[nodiscard]] Result<void> write_meta(sqlite::Database& db, std::string_view key, std::string_view value);

// The journal the database holds, rebuilt from its rows, events and meta values; nothing when it holds
// none. storage_error when a query fails or a row has another storage type than its column promises.
[[nodiscard]] Result<std::optional<Json>> load_journal(sqlite::Database& db);

struct OpenedJournalDatabase {
    sqlite::Database db;
    std::optional<Json> journal;
};

enum class JournalOpenFailure {
    Unusable,  // the database cannot be opened or read, or its journal fails the check: set it aside
    Failed,    // the database is fine but the older journal could not be brought in
};

// Opens `journal.sqlite3` in `folder`, loads its journal and brings in a changed `journal.json`. The
// connection is closed on either failure.
[[nodiscard]] std::expected<OpenedJournalDatabase, JournalOpenFailure>
open_journal_database(std::filesystem::path const& folder, JournalCheck const& check);

}  // namespace zolk::journal_store
