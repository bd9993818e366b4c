#include "journal_store/journal_database.hpp"

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

#include "journal_store/journal_import.hpp"
#include "journal_store/journal_rows.hpp"

namespace zolk::journal_store {

namespace {

constexpr std::string_view kSchemaScript =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA journal_size_limit=4194304;"
    "CREATE TABLE IF NOT EXISTS rows(part INTEGER NOT NULL,key TEXT NOT NULL,body TEXT NOT NULL,"
    "PRIMARY KEY(part,key)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS events(id INTEGER PRIMARY KEY,body TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY,value TEXT NOT NULL) WITHOUT ROWID;";

constexpr auto kBusyTimeout = std::chrono::seconds(5);

// The journal holds conversations' working state: the file is made private before SQLite creates it, and
// its -wal and -shm companions take the same mode. A failure here is left to the open that follows.
void create_private_file(std::filesystem::path const& path)
{
    int const fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd);
}

Result<sqlite::Database> open_connection(std::filesystem::path const& folder)
{
    auto const path = folder / kJournalDatabaseFile;
    create_private_file(path);
    ZOLK_TRY_ASSIGN(auto db, sqlite::Database::open(path, sqlite::OpenMode::ReadWriteCreate));
    ZOLK_TRY(db.set_busy_timeout(kBusyTimeout));
    ZOLK_TRY(db.exec(kSchemaScript));
    return db;
}

Json empty_journal()
{
    return Json{
        {"operations", Json::array()},     {"events", Json::array()},   {"threads", Json::object()},
        {"model_defaults", Json::object()}, {"subagents", Json::object()}, {"callback_signals", Json::object()},
    };
}

// A stored body that is not JSON loads as null: the journal check then decides about the whole journal.
Json parse_body(std::string_view body) { return parse_json(body).value_or(Json()); }

}  // namespace

Result<std::optional<std::string>> read_meta(sqlite::Database& db, std::string_view key)
{
    return db.query_text("SELECT value FROM meta WHERE key=?1", key);
}

Result<void> write_meta(sqlite::Database& db, std::string_view key, std::string_view value)
{
    ZOLK_TRY(db.execute("INSERT INTO meta(key,value) VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                        key, value));
    return {};
}

Result<std::optional<Json>> load_journal(sqlite::Database& db)
{
    Json journal = empty_journal();
    bool content_found = false;
    {
        ZOLK_TRY_ASSIGN(auto rows, db.cached("SELECT part,key,body FROM rows ORDER BY part,key"));
        for (;;) {
            ZOLK_TRY_ASSIGN(bool const has_row, rows->step());
            if (!has_row)
                break;
            content_found = true;
            if (rows->column_type(0) != sqlite::ColumnType::Integer || rows->column_type(1) != sqlite::ColumnType::Text
                || rows->column_type(2) != sqlite::ColumnType::Text)
                return std::unexpected(storage_error());
            auto const part = rows->column_int64(0);
            if (part < 0 || part >= kJournalPartCount)
                continue;
            auto& member = journal[std::string(kJournalParts[static_cast<std::size_t>(part)])];
            if (member.is_array())
                member.push_back(parse_body(rows->column_text_view(2)));
            else
                member[rows->column_text(1)] = parse_body(rows->column_text_view(2));
        }
    }
    {
        ZOLK_TRY_ASSIGN(auto events, db.cached("SELECT body FROM events ORDER BY id"));
        auto& list = journal["events"];
        for (;;) {
            ZOLK_TRY_ASSIGN(bool const has_row, events->step());
            if (!has_row)
                break;
            content_found = true;
            if (events->column_type(0) != sqlite::ColumnType::Text)
                return std::unexpected(storage_error());
            list.push_back(parse_body(events->column_text_view(0)));
        }
    }
    ZOLK_TRY_ASSIGN(auto const next_event, read_meta(db, kMetaNextEvent));
    if (next_event) {
        content_found = true;
        auto const value = parse_decimal_u64(*next_event);
        journal["next_event"] = value ? Json(*value) : Json();
    }
    ZOLK_TRY_ASSIGN(auto const recovery, read_meta(db, kMetaRecoveryRequired));
    journal["recovery_required"] = recovery.has_value() && *recovery == "true";
    if (!content_found)
        return std::optional<Json>{};
    return std::optional<Json>(std::move(journal));
}

std::expected<OpenedJournalDatabase, JournalOpenFailure> open_journal_database(std::filesystem::path const& folder,
                                                                               JournalCheck const& check)
{
    auto db = open_connection(folder);
    if (!db)
        return std::unexpected(JournalOpenFailure::Unusable);
    auto loaded = load_journal(*db);
    if (!loaded)
        return std::unexpected(JournalOpenFailure::Unusable);
    if (*loaded && !check(**loaded))
        return std::unexpected(JournalOpenFailure::Unusable);
    auto older = import_older_journal(*db, folder, check);
    if (!older)
        return std::unexpected(JournalOpenFailure::Failed);
    if (older->imported)
        return OpenedJournalDatabase{std::move(*db), std::move(older->journal)};
    return OpenedJournalDatabase{std::move(*db), std::move(*loaded)};
}

}  // namespace zolk::journal_store
