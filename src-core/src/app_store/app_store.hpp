// AppStore: the handle of app.sqlite3. One SQLite connection behind one lock (every read and write of the store
// goes through it, so all store work in the process is serialised), plus two small sets with locks of their own.
// Lock order: the connection lock first, then `unsettled_after_restart` or `mod_state_cache`; either small lock
// may also be taken alone. Store operations are synchronous and never suspend while holding the connection lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/clock.hpp"
#include "foundation/json.hpp"
#include "foundation/poisoning_mutex.hpp"
#include "foundation/result.hpp"
#include "sqlite/database.hpp"

namespace zolk::app_store {

struct AppStoreOptions {
    // Stamps every time the store writes; the system clock when none is given.
    Clock const* clock = nullptr;
};

// Exclusive access to the store's connection until destroyed. An exception unwinding through it poisons the
// store's lock for the rest of the process.
class StoreLock {
public:
    [[nodiscard]] sqlite::Database& db() const { return *m_guard; }
    sqlite::Database* operator->() const { return &*m_guard; }

private:
    friend class AppStore;
    explicit StoreLock(PoisoningMutex<sqlite::Database>::Guard guard) : m_guard(std::move(guard)) {}

    PoisoningMutex<sqlite::Database>::Guard m_guard;
};

// The last state the mods subsystem read for a mod, so an unchanged state is not read again.
struct ModStateCacheEntry {
    Json state;
    std::int64_t rev = 0;
    double updated = 0;
};

class AppStore {
public:
    // Opens (creating when missing) the store, runs the schema in an immediate transaction, repairs what the
    // previous run left open and migrates only after a verified backup.
    // Errors: storage_unavailable (folder), storage_error, backup_invalid.
    [[nodiscard]] static Result<std::shared_ptr<AppStore>> open(std::filesystem::path const& path,
                                                                AppStoreOptions options = {});

    AppStore(AppStore const&) = delete;
    AppStore& operator=(AppStore const&) = delete;

    // storage_busy when an earlier holder ended abnormally.
    [[nodiscard]] Result<StoreLock> lock();

    [[nodiscard]] std::filesystem::path const& path() const { return m_path; }
    [[nodiscard]] Clock const& clock() const { return *m_clock; }
    // The verified backup this open made before a migration, when one ran.
    [[nodiscard]] std::optional<std::filesystem::path> const& migration_backup() const { return m_migration_backup; }

    // Operation ids that the open left "uncertain", until the restart settlement examines them.
    [[nodiscard]] std::size_t unsettled_count();
    [[nodiscard]] std::vector<std::string> unsettled_ids();
    // False also when the set's lock is poisoned.
    [[nodiscard]] bool is_unsettled(std::string const& operation_id);
    // Removes one id; answers whether it was there. False also when the set's lock is poisoned.
    bool remove_unsettled(std::string const& operation_id);

    [[nodiscard]] PoisoningMutex<std::unordered_map<std::string, ModStateCacheEntry>>& mod_state_cache()
    {
        return m_mod_state_cache;
    }

private:
    AppStore(std::filesystem::path path, Clock const& clock, std::optional<std::filesystem::path> migration_backup,
             sqlite::Database db, std::vector<std::string> unsettled);

    std::filesystem::path m_path;
    Clock const* m_clock;
    std::optional<std::filesystem::path> m_migration_backup;
    PoisoningMutex<sqlite::Database> m_connection;
    PoisoningMutex<std::set<std::string>> m_unsettled_after_restart;
    PoisoningMutex<std::unordered_map<std::string, ModStateCacheEntry>> m_mod_state_cache;
};

// The names the rest of the core uses.
[[nodiscard]] inline Result<std::shared_ptr<AppStore>> open_app_store(std::filesystem::path const& path,
                                                                      AppStoreOptions options = {})
{
    return AppStore::open(path, options);
}
[[nodiscard]] inline Result<StoreLock> lock_app_store(AppStore& store) { return store.lock(); }
[[nodiscard]] inline std::size_t unsettled_count(AppStore& store) { return store.unsettled_count(); }

}  // namespace zolk::app_store
