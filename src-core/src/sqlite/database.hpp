// A SQLite connection owned as a value: opened through `open`, closed with its cached statements when
// destroyed. Not synchronised: the owner serialises every use (the stores keep it behind their lock).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "foundation/result.hpp"
#include "sqlite/statement.hpp"
#include "sqlite/statement_cache.hpp"

namespace zolk::sqlite {

enum class OpenMode {
    ReadWriteCreate,  // read-write, the file created when missing, URI names allowed
    ReadWrite,        // read-write, the file must exist
    ReadOnly,         // read-only, never creates the file
};

// Statements kept prepared per connection.
inline constexpr std::size_t kStatementCacheCapacity = 16;

class Database {
public:
    // Opens without SQLite's own connection mutex. storage_error when the open fails (the half-opened
    // connection is closed).
    [[nodiscard]] static Result<Database> open(std::filesystem::path const& path, OpenMode mode);

    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(Database const&) = delete;
    Database& operator=(Database const&) = delete;
    ~Database();

    [[nodiscard]] Result<void> set_busy_timeout(std::chrono::milliseconds timeout);
    // Runs a batch of statements (no parameters).
    [[nodiscard]] Result<void> exec(std::string_view sql);
    [[nodiscard]] Result<Statement> prepare(std::string_view sql);
    // A statement from the connection's cache, prepared on first use.
    [[nodiscard]] Result<CachedStatement> cached(std::string_view sql);

    // Whether the connection is inside an explicit transaction.
    [[nodiscard]] bool in_transaction() const;
    [[nodiscard]] std::int64_t changes() const;
    [[nodiscard]] std::int64_t last_insert_rowid() const;
    [[nodiscard]] std::size_t cached_statement_count() const { return m_cache->size(); }

    [[nodiscard]] sqlite3* raw() const { return m_handle; }

    // Convenience for single values: the first column of the first row, nothing when there is no row.
    template <class... Args>
    [[nodiscard]] Result<std::optional<std::string>> query_text(std::string_view sql, Args const&... args);
    template <class... Args>
    [[nodiscard]] Result<std::optional<std::int64_t>> query_int64(std::string_view sql, Args const&... args);
    // Runs a write through the cache and answers how many rows it changed.
    template <class... Args>
    [[nodiscard]] Result<std::int64_t> execute(std::string_view sql, Args const&... args);

private:
    friend Result<Database> open_db_readonly(std::filesystem::path const&, std::string_view);
    explicit Database(sqlite3* handle);

    sqlite3* m_handle;
    std::unique_ptr<StatementCache> m_cache;
};

template <class... Args>
Result<std::optional<std::string>> Database::query_text(std::string_view sql, Args const&... args)
{
    ZOLK_TRY_ASSIGN(auto statement, cached(sql));
    ZOLK_TRY(statement->bind_all(args...));
    ZOLK_TRY_ASSIGN(bool const has_row, statement->step());
    if (!has_row)
        return std::optional<std::string>{};
    return statement->column_optional_text(0);
}

template <class... Args>
Result<std::optional<std::int64_t>> Database::query_int64(std::string_view sql, Args const&... args)
{
    ZOLK_TRY_ASSIGN(auto statement, cached(sql));
    ZOLK_TRY(statement->bind_all(args...));
    ZOLK_TRY_ASSIGN(bool const has_row, statement->step());
    if (!has_row || statement->column_is_null(0))
        return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>(statement->column_int64(0));
}

template <class... Args>
Result<std::int64_t> Database::execute(std::string_view sql, Args const&... args)
{
    ZOLK_TRY_ASSIGN(auto statement, cached(sql));
    ZOLK_TRY(statement->bind_all(args...));
    ZOLK_TRY(statement->run());
    return changes();
}

// A read-only connection for side tasks that read a store without taking its lock: flags READONLY and
// NOMUTEX only (the file is never created) and a busy timeout of 3 seconds.
[[nodiscard]] Result<Database> open_db_readonly(std::filesystem::path const& folder, std::string_view file_name);

}  // namespace zolk::sqlite
