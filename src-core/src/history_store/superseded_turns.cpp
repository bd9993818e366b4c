#include "history_store/superseded_turns.hpp"

#include "app_store/app_store.hpp"
#include "history_store/history_rows.hpp"

namespace zolk::history_store {

Result<void> record_superseded_turn(app_store::AppStore& store, std::string_view chat_id, std::string_view turn_id,
                                    std::string_view operation_id)
{
    ZOLK_TRY_ASSIGN(auto lock, app_store::lock_app_store(store));
    ZOLK_TRY(run_prepared(lock.db(),
                          "INSERT INTO zolk_superseded_turns(chat_id,turn_id,operation_id,superseded_at) "
                          "VALUES(?1,?2,?3,?4) ON CONFLICT(chat_id,turn_id) DO NOTHING",
                          chat_id, turn_id, operation_id, store.clock().now_unix_secs()));
    return {};
}

Result<SupersededTurns> list_superseded_turns(app_store::AppStore& store, std::string_view chat_id)
{
    ZOLK_TRY_ASSIGN(auto lock, app_store::lock_app_store(store));
    // Rows are never deleted, so rowid follows the recording order where two records share a time.
    ZOLK_TRY_ASSIGN(auto statement, lock.db().prepare("SELECT turn_id,operation_id FROM zolk_superseded_turns "
                                                      "WHERE chat_id=?1 ORDER BY superseded_at,rowid"));
    ZOLK_TRY(statement.bind_all(chat_id));
    SupersededTurns turns;
    while (true) {
        ZOLK_TRY_ASSIGN(bool const has_row, statement.step());
        if (!has_row)
            break;
        ZOLK_TRY_ASSIGN(auto turn_id, text_column(statement, 0));
        ZOLK_TRY_ASSIGN(auto operation_id, text_column(statement, 1));
        turns.turn_ids.push_back(std::move(turn_id));
        turns.operation_ids.push_back(std::move(operation_id));
    }
    return turns;
}

}  // namespace zolk::history_store
