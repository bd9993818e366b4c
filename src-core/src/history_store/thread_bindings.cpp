#include "history_store/thread_bindings.hpp"

#include "app_store/app_store.hpp"
#include "history_store/history_rows.hpp"
#include "sqlite/transaction.hpp"

namespace zolk::history_store {

namespace {

// The first column of the first row as text, none when there is no row.
Result<std::optional<std::string>> first_text(app_store::AppStore& store, std::string_view sql, std::string_view arg)
{
    ZOLK_TRY_ASSIGN(auto lock, app_store::lock_app_store(store));
    ZOLK_TRY_ASSIGN(auto statement, lock.db().prepare(sql));
    ZOLK_TRY(statement.bind_all(arg));
    ZOLK_TRY_ASSIGN(bool const has_row, statement.step());
    if (!has_row)
        return std::optional<std::string>{};
    ZOLK_TRY_ASSIGN(auto text, text_column(statement, 0));
    return std::optional<std::string>(std::move(text));
}

}  // namespace

Result<std::optional<std::string>> read_chat_thread_id(app_store::AppStore& store, std::string_view chat_id)
{
    ZOLK_TRY_ASSIGN(auto lock, app_store::lock_app_store(store));
    ZOLK_TRY_ASSIGN(auto statement, lock.db().prepare("SELECT thread_id FROM desktop_chats WHERE id=?1"));
    ZOLK_TRY(statement.bind_all(chat_id));
    ZOLK_TRY_ASSIGN(bool const has_row, statement.step());
    if (!has_row)
        return std::unexpected(not_found("Este chat no existe."));
    return optional_text_column(statement, 0);
}

Result<std::optional<std::string>> find_current_chat_by_thread(app_store::AppStore& store, std::string_view thread_id)
{
    return first_text(store, "SELECT id FROM desktop_chats WHERE thread_id=?1 LIMIT 1", thread_id);
}

Result<std::optional<std::string>> find_chat_by_thread(app_store::AppStore& store, std::string_view thread_id)
{
    return first_text(store,
                      "SELECT id FROM desktop_chats WHERE thread_id=?1 UNION SELECT chat_id FROM zolk_engine_threads "
                      "WHERE thread_id=?1 UNION SELECT chat_id FROM zolk_history_chats WHERE thread_id=?1 LIMIT 1",
                      thread_id);
}

Result<std::vector<std::string>> list_chat_threads(app_store::AppStore& store, std::string_view chat_id)
{
    ZOLK_TRY_ASSIGN(auto lock, app_store::lock_app_store(store));
    ZOLK_TRY_ASSIGN(auto statement,
                    lock.db().prepare("SELECT thread_id FROM desktop_chats WHERE id=?1 AND thread_id IS NOT NULL "
                                      "UNION SELECT thread_id FROM zolk_engine_threads WHERE chat_id=?1 "
                                      "UNION SELECT thread_id FROM zolk_history_chats WHERE chat_id=?1"));
    ZOLK_TRY(statement.bind_all(chat_id));
    std::vector<std::string> threads;
    while (true) {
        ZOLK_TRY_ASSIGN(bool const has_row, statement.step());
        if (!has_row)
            break;
        ZOLK_TRY_ASSIGN(auto thread_id, text_column(statement, 0));
        threads.push_back(std::move(thread_id));
    }
    return threads;
}

Result<void> save_engine_thread(app_store::AppStore& store, std::string_view chat_id, std::string_view engine,
                                std::string_view thread_id)
{
    ZOLK_TRY_ASSIGN(auto lock, app_store::lock_app_store(store));
    ZOLK_TRY(run_prepared(lock.db(),
                          "INSERT INTO zolk_engine_threads(chat_id,engine,thread_id) VALUES(?1,?2,?3) "
                          "ON CONFLICT(chat_id,engine) DO UPDATE SET thread_id=excluded.thread_id",
                          chat_id, engine, thread_id));
    return {};
}

Result<std::uint64_t> switch_chat_threads_to_engine(app_store::AppStore& store, std::string_view engine)
{
    ZOLK_TRY_ASSIGN(auto lock, app_store::lock_app_store(store));
    auto& db = lock.db();
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));
    // A chat bound before threads were kept per engine has its thread stored under the engine in use, so the
    // rebind below does not detach it.
    ZOLK_TRY(run_prepared(db,
                          "INSERT INTO zolk_engine_threads(chat_id,engine,thread_id) SELECT id,?1,thread_id FROM "
                          "desktop_chats d WHERE thread_id IS NOT NULL AND NOT EXISTS(SELECT 1 FROM "
                          "zolk_engine_threads e WHERE e.chat_id=d.id)",
                          engine));
    // `IS NOT` compares NULLs as equal: chats already on their thread (or on none, with none stored) stay put.
    ZOLK_TRY_ASSIGN(auto const rebound,
                    run_prepared(db,
                                 "UPDATE desktop_chats SET thread_id=(SELECT thread_id FROM zolk_engine_threads e "
                                 "WHERE e.chat_id=desktop_chats.id AND e.engine=?1) WHERE thread_id IS NOT (SELECT "
                                 "thread_id FROM zolk_engine_threads e WHERE e.chat_id=desktop_chats.id AND "
                                 "e.engine=?1)",
                                 engine));
    ZOLK_TRY(transaction.commit());
    return static_cast<std::uint64_t>(rebound);
}

}  // namespace zolk::history_store
