// A write transaction: BEGIN IMMEDIATE (or DEFERRED) at start, ROLLBACK on destruction unless committed. A
// failed COMMIT also rolls back. The caller holds the connection's lock for the transaction's whole life.
#pragma once

#include "foundation/result.hpp"
#include "sqlite/forward.hpp"

namespace zolk::sqlite {

class Transaction {
public:
    [[nodiscard]] static Result<Transaction> begin_immediate(Database& db);
    // BEGIN DEFERRED: the write lock is taken at the first write, not at the start.
    [[nodiscard]] static Result<Transaction> begin_deferred(Database& db);

    Transaction(Transaction&& other) noexcept;
    Transaction(Transaction const&) = delete;
    Transaction& operator=(Transaction const&) = delete;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    [[nodiscard]] Result<void> commit();
    // Rolls back now (ignoring a failed rollback); the destructor then does nothing.
    void rollback();

private:
    explicit Transaction(Database& db) : m_db(&db) {}

    Database* m_db;  // null once committed or rolled back
};

}  // namespace zolk::sqlite
