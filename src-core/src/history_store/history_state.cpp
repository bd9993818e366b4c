#include "history_store/history_state.hpp"

#include "app_store/app_store.hpp"
#include "history_store/history_rows.hpp"

namespace zolk::history_store {

namespace {

// Names its index so that the join walks the chat's operations by (chat_id, updated_at).
constexpr std::string_view kNeedsRefillSql =
    "SELECT EXISTS(SELECT 1 FROM zolk_history_chats c JOIN desktop_actions a INDEXED BY "
    "desktop_actions_chat_updated ON a.chat_id=c.chat_id WHERE c.chat_id=?1 AND a.turn_id IS NOT NULL AND "
    "a.status IN ('completed','failed','interrupted') AND a.updated_at>c.filled_at AND NOT EXISTS(SELECT 1 FROM "
    "zolk_history_turns t WHERE t.chat_id=a.chat_id AND t.turn_id=a.turn_id AND json_extract(t.entry,'$.status') "
    "IN ('completed','failed','interrupted')))";

constexpr std::string_view kTurnOperationsSql =
    "SELECT id,turn_id FROM desktop_actions WHERE chat_id=?1 AND turn_id IS NOT NULL";

Result<HistoryChatState> chat_state_from(sqlite::Statement const& statement, int first_column)
{
    HistoryChatState state;
    ZOLK_TRY_ASSIGN(state.thread_id, text_column(statement, first_column));
    ZOLK_TRY_ASSIGN(auto const stale, integer_column(statement, first_column + 1));
    state.stale = stale != 0;
    ZOLK_TRY_ASSIGN(state.event_cursor, integer_column(statement, first_column + 2));
    return state;
}

}  // namespace

Result<std::optional<HistoryChatState>> read_history_chat_state(app_store::AppStore& store, std::string_view chat_id)
{
    ZOLK_TRY_ASSIGN(auto lock, app_store::lock_app_store(store));
    ZOLK_TRY_ASSIGN(auto statement,
                    lock.db().prepare("SELECT thread_id,stale,event_cursor FROM zolk_history_chats WHERE chat_id=?1"));
    ZOLK_TRY(statement.bind_all(chat_id));
    ZOLK_TRY_ASSIGN(bool const has_row, statement.step());
    if (!has_row)
        return std::optional<HistoryChatState>{};
    ZOLK_TRY_ASSIGN(auto state, chat_state_from(statement, 0));
    return std::optional<HistoryChatState>(std::move(state));
}

Result<std::map<std::string, HistoryChatState, std::less<>>> list_history_chat_states(app_store::AppStore& store)
{
    ZOLK_TRY_ASSIGN(auto lock, app_store::lock_app_store(store));
    ZOLK_TRY_ASSIGN(auto statement,
                    lock.db().prepare("SELECT chat_id,thread_id,stale,event_cursor FROM zolk_history_chats"));
    std::map<std::string, HistoryChatState, std::less<>> states;
    while (true) {
        ZOLK_TRY_ASSIGN(bool const has_row, statement.step());
        if (!has_row)
            break;
        ZOLK_TRY_ASSIGN(auto chat_id, text_column(statement, 0));
        ZOLK_TRY_ASSIGN(auto state, chat_state_from(statement, 1));
        states.insert_or_assign(std::move(chat_id), std::move(state));
    }
    return states;
}

Result<bool> history_needs_refill(app_store::AppStore& store, std::string_view chat_id)
{
    ZOLK_TRY_ASSIGN(auto lock, app_store::lock_app_store(store));
    ZOLK_TRY_ASSIGN(auto statement, lock.db().prepare(kNeedsRefillSql));
    ZOLK_TRY(statement.bind_all(chat_id));
    ZOLK_TRY_ASSIGN(bool const has_row, statement.step());
    if (!has_row)
        return std::unexpected(storage_error());
    return boolean_column(statement, 0);
}

Result<std::map<std::string, std::string, std::less<>>> list_turn_engine_states(app_store::AppStore& store,
                                                                                 std::string_view chat_id)
{
    ZOLK_TRY_ASSIGN(auto lock, app_store::lock_app_store(store));
    ZOLK_TRY_ASSIGN(auto statement,
                    lock.db().prepare("SELECT turn_id,json_extract(entry,'$.engine_state') FROM zolk_history_turns "
                                      "WHERE chat_id=?1 AND json_extract(entry,'$.engine_state') IS NOT NULL"));
    ZOLK_TRY(statement.bind_all(chat_id));
    std::map<std::string, std::string, std::less<>> states;
    while (true) {
        ZOLK_TRY_ASSIGN(bool const has_row, statement.step());
        if (!has_row)
            break;
        if (statement.column_is_null(1))
            continue;
        ZOLK_TRY_ASSIGN(auto turn_id, text_column(statement, 0));
        // A JSON number or boolean comes back from json_extract as a number: not an engine state.
        ZOLK_TRY_ASSIGN(auto engine_state, text_column(statement, 1));
        states.insert_or_assign(std::move(turn_id), std::move(engine_state));
    }
    return states;
}

Result<std::vector<TurnOperation>> list_turn_operations(app_store::AppStore& store, std::string_view chat_id)
{
    ZOLK_TRY_ASSIGN(auto lock, app_store::lock_app_store(store));
    return list_turn_operations_locked(lock.db(), chat_id);
}

Result<std::vector<TurnOperation>> list_turn_operations_locked(sqlite::Database& db, std::string_view chat_id)
{
    // Cached: the engine-event sync asks it for every chat it touches.
    ZOLK_TRY_ASSIGN(auto statement, db.cached(kTurnOperationsSql));
    ZOLK_TRY(statement->bind_all(chat_id));
    std::vector<TurnOperation> operations;
    while (true) {
        ZOLK_TRY_ASSIGN(bool const has_row, statement->step());
        if (!has_row)
            break;
        TurnOperation operation;
        ZOLK_TRY_ASSIGN(operation.operation_id, text_column(*statement, 0));
        ZOLK_TRY_ASSIGN(operation.turn_id, text_column(*statement, 1));
        operations.push_back(std::move(operation));
    }
    return operations;
}

}  // namespace zolk::history_store
