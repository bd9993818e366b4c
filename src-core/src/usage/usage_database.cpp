#include "usage/usage_database.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zolk::usage {

namespace {

constexpr std::string_view kSchema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS usage_turns(turn_id TEXT PRIMARY KEY,thread_id TEXT NOT NULL,engine TEXT,account TEXT,"
    "model TEXT,started_ms INTEGER,ended_ms INTEGER,status TEXT,calls INTEGER,first_context INTEGER,"
    "max_context INTEGER,window INTEGER,tokens TEXT,measured TEXT,compactions INTEGER,source TEXT);"
    "CREATE INDEX IF NOT EXISTS usage_turns_started ON usage_turns(started_ms);"
    "CREATE TABLE IF NOT EXISTS usage_threads(thread_id TEXT PRIMARY KEY,instructions_bytes INTEGER NOT NULL,"
    "lines TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS usage_limits(engine TEXT NOT NULL,account TEXT NOT NULL,window TEXT NOT NULL,"
    "resets_at INTEGER NOT NULL,used REAL NOT NULL,at_ms INTEGER NOT NULL,PRIMARY KEY(engine,account,window,"
    "resets_at));"
    "CREATE TABLE IF NOT EXISTS usage_meta(key TEXT PRIMARY KEY,value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS ui_usage(at_ms INTEGER NOT NULL,kind TEXT NOT NULL,name TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS ui_usage_at ON ui_usage(at_ms);"
    "CREATE TABLE IF NOT EXISTS usage_guion(at_ms INTEGER NOT NULL,turn_id TEXT,calls INTEGER NOT NULL,"
    "failed INTEGER NOT NULL,read_chars INTEGER NOT NULL,returned_chars INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS usage_guion_at ON usage_guion(at_ms);"
    "CREATE TABLE IF NOT EXISTS person_messages(at_ms INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS person_messages_at ON person_messages(at_ms)";

constexpr std::string_view kInsertLiveTurn =
    "INSERT OR IGNORE INTO usage_turns(turn_id,thread_id,engine,started_ms,source) VALUES(?1,?2,?3,?4,'live')";

constexpr std::string_view kUpsertLimit =
    "INSERT INTO usage_limits(engine,account,window,resets_at,used,at_ms) VALUES(?1,?2,?3,?4,?5,?6)\n"
    "ON CONFLICT(engine,account,window,resets_at) DO UPDATE SET used=excluded.used,at_ms=excluded.at_ms";
constexpr std::string_view kPruneLimits = "DELETE FROM usage_limits WHERE at_ms<?1";

constexpr std::size_t kMaxAccountBytes = 80;
constexpr std::size_t kMaxWindowBytes = 64;

// Runs `alter` when `probe`, a statement naming the column, does not compile: the column is missing.
Result<void> add_missing_column(sqlite::Database& db, std::string_view probe, std::string_view alter)
{
    if (db.prepare(probe))
        return {};
    return db.exec(alter);
}

}  // namespace

Result<sqlite::Database> open_usage_db(std::filesystem::path const& path)
{
    ZOLK_TRY_ASSIGN(auto db, sqlite::Database::open(path, sqlite::OpenMode::ReadWriteCreate));
    ZOLK_TRY(db.set_busy_timeout(std::chrono::milliseconds(5000)));
    ZOLK_TRY(db.exec(kSchema));
    ZOLK_TRY(add_missing_column(db, "SELECT last_context FROM usage_turns LIMIT 0",
                                "ALTER TABLE usage_turns ADD COLUMN last_context INTEGER"));
    ZOLK_TRY(add_missing_column(db, "SELECT source FROM ui_usage LIMIT 0",
                                "ALTER TABLE ui_usage ADD COLUMN source TEXT NOT NULL DEFAULT 'pc'"));
    return db;
}

Result<void> insert_live_turn(sqlite::Database& db, std::string_view turn_id, std::string_view thread_id,
                              std::string_view engine, std::int64_t now_ms)
{
    ZOLK_TRY(db.execute(kInsertLiveTurn, turn_id, thread_id, engine, now_ms));
    return {};
}

void upsert_limit(std::filesystem::path const& db_path, std::string_view engine, std::string_view account,
                  std::string_view window, double used, std::optional<std::int64_t> resets_at, std::int64_t now_ms)
{
    if (account.size() > kMaxAccountBytes || window.empty() || window.size() > kMaxWindowBytes || !std::isfinite(used))
        return;
    auto db = open_usage_db(db_path);
    if (!db)
        return;
    (void)db->execute(kUpsertLimit, engine, account, window, resets_at.value_or(0), std::clamp(used, 0.0, 1.0),
                      now_ms);
    (void)db->execute(kPruneLimits, now_ms - kLimitRetentionMs);
}

}  // namespace zolk::usage
