#include "app_store/app_store.hpp"

#include <system_error>

#include "app_store/app_store_errors.hpp"
#include "app_store/schema.hpp"
#include "app_store/store_backups.hpp"
#include "sqlite/transaction.hpp"

namespace zolk::app_store {

namespace fs = std::filesystem;

namespace {

bool file_has_content(fs::path const& path)
{
    std::error_code ec;
    auto const size = fs::file_size(path, ec);
    return !ec && size > 0;
}

Result<std::int64_t> schema_version(sqlite::Database& db)
{
    ZOLK_TRY_ASSIGN(auto version, db.query_int64("PRAGMA schema_version"));
    return version.value_or(0);
}

Result<SchemaRunOutcome> run_schema_transaction(sqlite::Database& db, Clock const& clock)
{
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));
    ZOLK_TRY_ASSIGN(auto outcome, run_app_schema(db, clock.now_unix_secs()));
    ZOLK_TRY(transaction.commit());
    return outcome;
}

}  // namespace

Result<std::shared_ptr<AppStore>> AppStore::open(fs::path const& path, AppStoreOptions options)
{
    Clock const& clock = options.clock ? *options.clock : system_clock();
    bool const existed = file_has_content(path);

    std::error_code ec;
    if (!path.parent_path().empty())
        fs::create_directories(path.parent_path(), ec);
    if (ec)
        return std::unexpected(storage_unavailable());

    ZOLK_TRY_ASSIGN(auto db, sqlite::Database::open(path, sqlite::OpenMode::ReadWriteCreate));
    ZOLK_TRY(db.set_busy_timeout(std::chrono::seconds(10)));
    ZOLK_TRY(db.exec("PRAGMA journal_size_limit=8388608"));
    ZOLK_TRY_ASSIGN(auto const version_before, schema_version(db));

    std::optional<fs::path> migration_backup;
    SchemaRunOutcome outcome;
    {
        ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));
        ZOLK_TRY_ASSIGN(outcome, run_app_schema(db, clock.now_unix_secs()));
        ZOLK_TRY_ASSIGN(auto const version_after, schema_version(db));
        bool const migrates = existed && (outcome.promotion_was_pending || version_after != version_before);
        if (!migrates) {
            ZOLK_TRY(transaction.commit());
        } else {
            // An existing database is never changed by a migration before a copy of it passed the quick check.
            transaction.rollback();
            ZOLK_TRY_ASSIGN(auto backup, backup_app_store(db, path));
            migration_backup = std::move(backup);
            ZOLK_TRY_ASSIGN(outcome, run_schema_transaction(db, clock));
        }
    }

    prune_store_backups(path);
    ZOLK_TRY(db.exec("PRAGMA journal_mode=WAL"));
    ZOLK_TRY(db.exec("PRAGMA cache_size=-65536"));

    return std::shared_ptr<AppStore>(
        new AppStore(path, clock, std::move(migration_backup), std::move(db), std::move(outcome.unsettled_ids)));
}

AppStore::AppStore(fs::path path, Clock const& clock, std::optional<fs::path> migration_backup, sqlite::Database db,
                   std::vector<std::string> unsettled)
    : m_path(std::move(path)), m_clock(&clock), m_migration_backup(std::move(migration_backup)),
      m_connection(std::move(db)), m_unsettled_after_restart(unsettled.begin(), unsettled.end())
{
}

Result<StoreLock> AppStore::lock()
{
    auto guard = m_connection.lock();
    if (!guard)
        return std::unexpected(storage_busy());
    return StoreLock(std::move(*guard));
}

std::size_t AppStore::unsettled_count()
{
    auto guard = m_unsettled_after_restart.lock();
    return guard ? (*guard)->size() : 0;
}

std::vector<std::string> AppStore::unsettled_ids()
{
    auto guard = m_unsettled_after_restart.lock();
    if (!guard)
        return {};
    return {(*guard)->begin(), (*guard)->end()};
}

bool AppStore::is_unsettled(std::string const& operation_id)
{
    auto guard = m_unsettled_after_restart.lock();
    return guard && (*guard)->contains(operation_id);
}

bool AppStore::remove_unsettled(std::string const& operation_id)
{
    auto guard = m_unsettled_after_restart.lock();
    return guard && (*guard)->erase(operation_id) > 0;
}

}  // namespace zolk::app_store
