#include "sqlite/database.hpp"

#include <sqlite3.h>

#include "foundation/thread_role.hpp"

namespace zolk::sqlite {

Database::Database(sqlite3* handle)
    : m_handle(handle), m_cache(std::make_unique<StatementCache>(kStatementCacheCapacity))
{
}

Database::Database(Database&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_cache(std::move(other.m_cache))
{
}

Database& Database::operator=(Database&& other) noexcept
{
    if (this != &other) {
        if (m_cache)
            m_cache->clear();
        sqlite3_close_v2(m_handle);
        m_handle = std::exchange(other.m_handle, nullptr);
        m_cache = std::move(other.m_cache);
    }
    return *this;
}

Database::~Database()
{
    if (m_cache)
        m_cache->clear();  // statements first: a connection with live statements does not close
    sqlite3_close_v2(m_handle);
}

Result<Database> Database::open(std::filesystem::path const& path, OpenMode mode)
{
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case OpenMode::ReadWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI;
        break;
    case OpenMode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case OpenMode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    }
    sqlite3* handle = nullptr;
    int const rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(handle);
        return std::unexpected(storage_error());
    }
    return Database(handle);
}

Result<void> Database::set_busy_timeout(std::chrono::milliseconds timeout)
{
    if (sqlite3_busy_timeout(m_handle, static_cast<int>(timeout.count())) != SQLITE_OK)
        return std::unexpected(storage_error());
    return {};
}

Result<void> Database::exec(std::string_view sql)
{
    // As a statement's step: never on an io thread.
    thread_role_check::check_may_block("sqlite exec", sql);
    std::string const text(sql);
    if (sqlite3_exec(m_handle, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::unexpected(storage_error());
    return {};
}

Result<Statement> Database::prepare(std::string_view sql)
{
    sqlite3_stmt* handle = nullptr;
    int const rc = sqlite3_prepare_v3(m_handle, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                      &handle, nullptr);
    if (rc != SQLITE_OK || handle == nullptr) {
        sqlite3_finalize(handle);
        return std::unexpected(storage_error());
    }
    return Statement(handle);
}

Result<CachedStatement> Database::cached(std::string_view sql)
{
    if (auto statement = m_cache->take(sql))
        return CachedStatement(*m_cache, std::string(sql), std::move(*statement));
    ZOLK_TRY_ASSIGN(auto statement, prepare(sql));
    return CachedStatement(*m_cache, std::string(sql), std::move(statement));
}

bool Database::in_transaction() const { return sqlite3_get_autocommit(m_handle) == 0; }

std::int64_t Database::changes() const { return sqlite3_changes64(m_handle); }

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(m_handle); }

Result<Database> open_db_readonly(std::filesystem::path const& folder, std::string_view file_name)
{
    sqlite3* handle = nullptr;
    auto const path = folder / file_name;
    // Exactly READONLY | NOMUTEX (0x8001): no URI parsing, never created.
    if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(handle);
        return std::unexpected(storage_error());
    }
    Database db(handle);
    ZOLK_TRY(db.set_busy_timeout(std::chrono::seconds(3)));
    return db;
}

}  // namespace zolk::sqlite
