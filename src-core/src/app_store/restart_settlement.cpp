#include "app_store/restart_settlement.hpp"

#include "app_store/app_store.hpp"
#include "app_store/operation_status.hpp"
#include "sqlite/transaction.hpp"

namespace zolk::app_store {

namespace {

constexpr std::string_view kTurnCutText =
    "El turno se cortó (Zolk o el PC se reiniciaron); el trabajo en disco se conserva";

}  // namespace

bool is_operation_interrupted(AppStore& store, std::string const& operation_id)
{
    return store.is_unsettled(operation_id);
}

Result<bool> interrupt_action(AppStore& store, std::string const& operation_id)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto& db = lock.db();
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));

    std::string chat_id;
    std::string status;
    std::optional<std::string> turn_id;
    std::optional<std::string> outcome;
    {
        ZOLK_TRY_ASSIGN(auto statement, db.cached("SELECT chat_id,status,turn_id,outcome FROM desktop_actions WHERE id=?1"));
        ZOLK_TRY(statement->bind_all(operation_id));
        ZOLK_TRY_ASSIGN(bool const has_row, statement->step());
        if (!has_row)
            return false;
        chat_id = statement->column_text(0);
        status = statement->column_text(1);
        turn_id = statement->column_optional_text(2);
        outcome = statement->column_optional_text(3);
    }
    bool const in_flight = status == "running" || status == "stopping" || status == "uncertain";
    bool const contradiction = outcome && outcome->find("terminal_conflict") != std::string::npos;
    if (!in_flight || contradiction) {
        store.remove_unsettled(operation_id);  // connection lock first, then the set's
        return false;
    }

    double const now = store.clock().now_unix_secs();
    ZOLK_TRY(db.execute("UPDATE desktop_actions SET status='interrupted',outcome=?1,updated_at=?2 WHERE id=?3",
                        compact_json(Json{{"cut_by_restart", true}}), now, operation_id));
    ZOLK_TRY_ASSIGN(auto state, derive_chat_state(db, chat_id));
    ZOLK_TRY(db.execute("UPDATE desktop_chats SET state=CASE WHEN state='paused' THEN state ELSE ?1 END,updated_at=?2 "
                        "WHERE id=?3",
                        state, now, chat_id));
    ZOLK_TRY(db.execute("INSERT INTO desktop_activity(chat_id,kind,text,turn_id,created_at,payload,provenance,visibility) "
                        "VALUES(?1,'turn_cut',?2,?3,?4,'{}',?5,'public')",
                        chat_id, kTurnCutText, turn_id, now, compact_json(Json{{"source", "Zolk"}})));
    ZOLK_TRY(transaction.commit());
    store.remove_unsettled(operation_id);
    return true;
}

}  // namespace zolk::app_store
