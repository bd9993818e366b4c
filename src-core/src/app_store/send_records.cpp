#include "app_store/send_records.hpp"

#include "app_store/app_store.hpp"
#include "app_store/operation_status.hpp"
#include "app_store/rows.hpp"
#include "app_store/send_operations.hpp"
#include "app_store/store_reads.hpp"
#include "sqlite/transaction.hpp"

namespace zolk::app_store {

namespace {

constexpr std::string_view kInsertPersonTurn =
    "INSERT OR IGNORE INTO zolk_person_turns(operation_id,at_ms) VALUES(?1,?2)";
constexpr std::string_view kInsertHumanRoot = "INSERT OR REPLACE INTO zolk_chat_human_roots VALUES(?1,?2)";
constexpr std::string_view kInsertRootTurn = "INSERT OR IGNORE INTO zolk_chat_root_turns VALUES(?1,?2)";
constexpr std::string_view kMarkNotDispatched =
    "UPDATE desktop_actions SET outcome='{\"local_not_dispatched\":true}' "
    "WHERE id=?1 AND status='failed' AND turn_id IS NULL";

constexpr std::string_view kSelectOperation = "SELECT * FROM desktop_actions WHERE id=?1";
constexpr std::string_view kReopen =
    "UPDATE desktop_actions SET status='prepared',outcome=NULL,updated_at=?1 WHERE id=?2 AND status='failed' AND "
    "turn_id IS NULL";


}  // namespace

Result<void> record_person_turn(AppStore& store, std::string_view operation_id)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto const now_ms = store.clock().now_unix_ms();
    ZOLK_TRY(lock->execute(kInsertPersonTurn, operation_id, now_ms));
    return {};
}

Result<void> record_chat_root_turn(AppStore& store, std::string_view turn_operation, std::string_view root_operation)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(lock.db()));
    ZOLK_TRY(lock->execute(kInsertHumanRoot, turn_operation, root_operation));
    ZOLK_TRY(lock->execute(kInsertRootTurn, root_operation, turn_operation));
    return transaction.commit();
}

Result<void> mark_action_not_dispatched(AppStore& store, std::string_view operation_id)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(lock.db()));
    ZOLK_TRY(apply_action_status(lock.db(), store.clock().now_unix_secs(), operation_id, "failed", std::nullopt));
    ZOLK_TRY(lock->execute(kMarkNotDispatched, operation_id));
    return transaction.commit();
}

bool outcome_marks_not_dispatched(Json const& operation)
{
    if (json_string_member(operation, "status") != "failed" || !json_member(operation, "turn_id").is_null())
        return false;
    auto const outcome = json_string_member(operation, "outcome");
    if (!outcome)
        return false;
    auto const parsed = parse_json(*outcome);
    if (!parsed || !parsed->is_object())
        return false;
    Json const& mark = json_member(*parsed, "local_not_dispatched");
    return mark.is_boolean() && mark.get<bool>();
}

Result<std::optional<Json>> reopen_undispatched_send(AppStore& store, std::string_view chat_id,
                                                     std::string_view operation_id)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto& db = lock.db();
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));
    ZOLK_TRY_ASSIGN(auto operations, query_json(db, kSelectOperation, operation_id));
    if (operations.empty())
        return std::optional<Json>();
    Json const& operation = operations[0];
    if (json_string_member(operation, "chat_id") != chat_id || !outcome_marks_not_dispatched(operation))
        return std::optional<Json>();

    // The same admission as a new send.
    ZOLK_TRY(require_chat_takes_send(db, chat_id));

    double const now = store.clock().now_unix_secs();
    ZOLK_TRY(db.execute(kReopen, now, operation_id));
    ZOLK_TRY(db.execute("UPDATE desktop_chats SET state='working',updated_at=?1 WHERE id=?2", now, chat_id));
    ZOLK_TRY_ASSIGN(auto reopened, query_json(db, kSelectOperation, operation_id));
    if (reopened.empty())
        return std::unexpected(storage_error());
    ZOLK_TRY(transaction.commit());
    return std::optional<Json>(std::move(reopened[0]));
}

}  // namespace zolk::app_store
