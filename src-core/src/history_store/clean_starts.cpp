#include "history_store/clean_starts.hpp"

#include "app_store/app_store.hpp"
#include "history_store/history_rows.hpp"
#include "sqlite/transaction.hpp"

namespace zolk::history_store {

Result<void> request_clean_start(app_store::AppStore& store, std::string_view chat_id, std::string_view engine)
{
    ZOLK_TRY_ASSIGN(auto lock, app_store::lock_app_store(store));
    auto& db = lock.db();
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));
    ZOLK_TRY(run_prepared(db, "UPDATE desktop_chats SET thread_id=NULL WHERE id=?1", chat_id));
    ZOLK_TRY(run_prepared(db, "DELETE FROM zolk_engine_threads WHERE chat_id=?1 AND engine=?2", chat_id, engine));
    ZOLK_TRY(run_prepared(db,
                          "INSERT INTO zolk_clean_starts(chat_id,requested_at) VALUES(?1,?2) ON CONFLICT(chat_id) "
                          "DO UPDATE SET requested_at=excluded.requested_at",
                          chat_id, store.clock().now_unix_secs()));
    return transaction.commit();
}

Result<bool> has_clean_start(app_store::AppStore& store, std::string_view chat_id)
{
    ZOLK_TRY_ASSIGN(auto lock, app_store::lock_app_store(store));
    ZOLK_TRY_ASSIGN(auto statement,
                    lock.db().prepare("SELECT EXISTS(SELECT 1 FROM zolk_clean_starts WHERE chat_id=?1)"));
    ZOLK_TRY(statement.bind_all(chat_id));
    ZOLK_TRY_ASSIGN(bool const has_row, statement.step());
    if (!has_row)
        return std::unexpected(storage_error());
    return boolean_column(statement, 0);
}

Result<void> clear_clean_start(app_store::AppStore& store, std::string_view chat_id)
{
    ZOLK_TRY_ASSIGN(auto lock, app_store::lock_app_store(store));
    ZOLK_TRY(run_prepared(lock.db(), "DELETE FROM zolk_clean_starts WHERE chat_id=?1", chat_id));
    return {};
}

}  // namespace zolk::history_store
