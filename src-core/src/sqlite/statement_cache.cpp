#include "sqlite/statement_cache.hpp"

namespace zolk::sqlite {

std::optional<Statement> StatementCache::take(std::string_view sql)
{
    auto it = m_index.find(sql);
    if (it == m_index.end())
        return std::nullopt;
    Statement statement = std::move(it->second->statement);
    m_entries.erase(it->second);
    m_index.erase(it);
    return statement;
}

void StatementCache::give_back(std::string sql, Statement statement)
{
    if (m_capacity == 0 || m_index.contains(sql))
        return;  // a second lease of the same text: the cached one is kept, this one is finalized
    statement.reset();
    m_entries.push_front(Entry{std::move(sql), std::move(statement)});
    m_index.emplace(m_entries.front().sql, m_entries.begin());
    while (m_entries.size() > m_capacity) {
        m_index.erase(m_entries.back().sql);
        m_entries.pop_back();
    }
}

void StatementCache::clear()
{
    m_index.clear();
    m_entries.clear();
}

CachedStatement::~CachedStatement()
{
    if (m_cache)
        m_cache->give_back(std::move(m_sql), std::move(m_statement));
}

}  // namespace zolk::sqlite
