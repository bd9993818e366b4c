#include "sqlite/transaction.hpp"

#include "sqlite/database.hpp"

namespace zolk::sqlite {

Result<Transaction> Transaction::begin_immediate(Database& db)
{
    ZOLK_TRY(db.exec("BEGIN IMMEDIATE"));
    return Transaction(db);
}

Result<Transaction> Transaction::begin_deferred(Database& db)
{
    ZOLK_TRY(db.exec("BEGIN DEFERRED"));
    return Transaction(db);
}

Transaction::Transaction(Transaction&& other) noexcept : m_db(std::exchange(other.m_db, nullptr)) {}

Transaction::~Transaction() { rollback(); }

Result<void> Transaction::commit()
{
    if (!m_db)
        return std::unexpected(storage_error());
    auto committed = m_db->exec("COMMIT");
    if (!committed) {
        rollback();
        return committed;
    }
    m_db = nullptr;
    return {};
}

void Transaction::rollback()
{
    if (!m_db)
        return;
    Database* db = std::exchange(m_db, nullptr);
    // Only when still inside a transaction: SQLite may already have rolled back on its own (a full disk, an
    // interrupted statement), and a rollback there would fail. A failed rollback is ignored.
    if (db->in_transaction())
        (void)db->exec("ROLLBACK");
}

}  // namespace zolk::sqlite
