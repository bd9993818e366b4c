// Prepared statements kept by SQL text, at most `capacity`, least recently used evicted. A statement is
// leased out while in use, so eviction never finalizes a statement someone is stepping; two leases of the
// same text at once get two statements.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sqlite/statement.hpp"

namespace zolk::sqlite {

class StatementCache {
public:
    explicit StatementCache(std::size_t capacity) : m_capacity(capacity) {}

    // A statement for this text taken out of the cache, or nothing when none is cached.
    [[nodiscard]] std::optional<Statement> take(std::string_view sql);
    // Gives a statement back after use (reset); it becomes the most recently used.
    void give_back(std::string sql, Statement statement);

    [[nodiscard]] std::size_t size() const { return m_entries.size(); }
    void clear();

private:
    struct Entry {
        std::string sql;
        Statement statement;
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    std::size_t m_capacity;
    std::list<Entry> m_entries;  // front = most recently used
    std::unordered_map<std::string, std::list<Entry>::iterator, Hash, std::equal_to<>> m_index;
};

// A statement leased from a connection's cache; goes back (reset, bindings cleared) when destroyed.
class CachedStatement {
public:
    CachedStatement(StatementCache& cache, std::string sql, Statement statement)
        : m_cache(&cache), m_sql(std::move(sql)), m_statement(std::move(statement))
    {
    }
    CachedStatement(CachedStatement&& other) noexcept
        : m_cache(std::exchange(other.m_cache, nullptr)), m_sql(std::move(other.m_sql)),
          m_statement(std::move(other.m_statement))
    {
    }
    CachedStatement(CachedStatement const&) = delete;
    CachedStatement& operator=(CachedStatement const&) = delete;
    CachedStatement& operator=(CachedStatement&&) = delete;
    ~CachedStatement();

    Statement& operator*() { return m_statement; }
    Statement* operator->() { return &m_statement; }

private:
    StatementCache* m_cache;
    std::string m_sql;
    Statement m_statement;
};

}  // namespace zolk::sqlite
