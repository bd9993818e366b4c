#include "app_store/operation_status.hpp"

#include "app_store/app_store.hpp"
#include "app_store/store_reads.hpp"
#include "sqlite/transaction.hpp"

namespace zolk::app_store {

namespace {

// "stopping" is open here: a chat resumed while a turn is still being stopped must not take a new send.
constexpr std::string_view kNewestOpenStatus =
    "SELECT status FROM desktop_actions WHERE chat_id=?1 AND status IN "
    "('prepared','sent','running','stopping','uncertain','approval_required') ORDER BY created_at DESC,rowid DESC LIMIT 1";
constexpr std::string_view kNewestOperation =
    "SELECT id FROM desktop_actions WHERE chat_id=?1 ORDER BY created_at DESC,rowid DESC LIMIT 1";
constexpr std::string_view kFollowNewestOperation =
    "UPDATE desktop_chats SET state=CASE WHEN state='paused' THEN state ELSE ?1 END,updated_at=?2 WHERE id=?3";

struct StoredOperation {
    std::string chat_id;
    std::optional<std::string> turn_id;
    std::string status;
};

Result<std::optional<StoredOperation>> read_stored_operation(sqlite::Database& db, std::string_view operation_id)
{
    ZOLK_TRY_ASSIGN(auto statement, db.cached("SELECT chat_id,turn_id,status FROM desktop_actions WHERE id=?1"));
    ZOLK_TRY(statement->bind_all(operation_id));
    ZOLK_TRY_ASSIGN(bool const has_row, statement->step());
    if (!has_row)
        return std::optional<StoredOperation>{};
    return std::optional<StoredOperation>(
        StoredOperation{statement->column_text(0), statement->column_optional_text(1), statement->column_text(2)});
}

// Only the newest operation of a chat sets the chat's state; a paused chat keeps "paused".
Result<void> follow_if_newest(sqlite::Database& db, double now_secs, std::string_view chat_id,
                              std::string_view operation_id, std::string_view chat_state)
{
    ZOLK_TRY_ASSIGN(auto newest, db.query_text(kNewestOperation, chat_id));
    if (newest != operation_id)
        return {};
    ZOLK_TRY(db.execute(kFollowNewestOperation, chat_state, now_secs, chat_id));
    return {};
}

Result<void> check_turn(StoredOperation const& stored, std::string_view status, std::optional<std::string_view> turn_id)
{
    if (turn_id && !stored.turn_id)
        return std::unexpected(state_conflict(
            "El turno aún no tiene un vínculo confirmado por respuesta; el evento queda pendiente."));
    if (!turn_id && !stored.turn_id &&
        (status == "running" || status == "completed" || status == "interrupted" || status == "approval_required"))
        return std::unexpected(state_conflict("Falta un identificador de turno confirmado."));
    if (turn_id && stored.turn_id && *stored.turn_id != *turn_id)
        return std::unexpected(state_conflict("El evento corresponde a un turno distinto."));
    return {};
}

}  // namespace

std::optional<std::string_view> chat_state_for_status(std::string_view status)
{
    if (status == "sent" || status == "running")
        return "working";
    if (status == "stopping" || status == "approval_required" || status == "uncertain")
        return status;
    if (status == "completed" || status == "interrupted")
        return "ready";
    if (status == "failed")
        return "error";
    return std::nullopt;
}

bool is_terminal_status(std::string_view status)
{
    return status == "completed" || status == "failed" || status == "interrupted";
}

bool has_terminal_conflict(Json const& outcome)
{
    if (!outcome.is_object())
        return false;
    auto it = outcome.find("terminal_conflict");
    return it != outcome.end() && it->is_boolean() && it->get<bool>();
}

Result<std::string> derive_chat_state(sqlite::Database& db, std::string_view chat_id)
{
    ZOLK_TRY_ASSIGN(auto status, db.query_text(kNewestOpenStatus, chat_id));
    if (!status)
        return std::string("ready");
    return std::string(*status == "approval_required" ? "approval_required" : "uncertain");
}

Result<void> apply_action_status(sqlite::Database& db, double now_secs, std::string_view operation_id,
                                 std::string_view status, std::optional<std::string_view> turn_id)
{
    auto const chat_state = chat_state_for_status(status);
    if (!chat_state)
        return std::unexpected(invalid_input("El estado de operación no es válido."));
    ZOLK_TRY_ASSIGN(auto stored, read_stored_operation(db, operation_id));
    if (!stored)
        return std::unexpected(not_found("Esta operación no pertenece a Zolk."));
    ZOLK_TRY(check_turn(*stored, status, turn_id));

    if (is_terminal_status(stored->status)) {
        if (!is_terminal_status(status) || status == stored->status)
            return {};
        Json const outcome = {
            {"incoming", status},
            {"prior", stored->status},
            {"terminal_conflict", true},
            {"turn_id", stored->turn_id ? Json(*stored->turn_id) : Json(nullptr)},
        };
        ZOLK_TRY(db.execute("UPDATE desktop_actions SET status='uncertain',outcome=?1,updated_at=?2 WHERE id=?3",
                            compact_json(outcome), now_secs, operation_id));
        return follow_if_newest(db, now_secs, stored->chat_id, operation_id, "uncertain");
    }

    ZOLK_TRY_ASSIGN(auto outcome_text, db.query_text("SELECT outcome FROM desktop_actions WHERE id=?1", operation_id));
    if (outcome_text) {
        auto const outcome = parse_json(*outcome_text);
        if (outcome && has_terminal_conflict(*outcome))
            return std::unexpected(
                state_conflict("La contradicción requiere consultar el turno confirmado, no otra notificación."));
    }
    ZOLK_TRY(db.execute("UPDATE desktop_actions SET status=?1,updated_at=?2 WHERE id=?3", status, now_secs, operation_id));
    return follow_if_newest(db, now_secs, stored->chat_id, operation_id, *chat_state);
}

Result<void> set_action_status(AppStore& store, std::string_view operation_id, std::string_view status,
                               std::optional<std::string_view> turn_id)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(lock.db()));
    ZOLK_TRY(apply_action_status(lock.db(), store.clock().now_unix_secs(), operation_id, status, turn_id));
    return transaction.commit();
}

Result<void> reconcile_action_turn(AppStore& store, std::string_view operation_id, std::string_view confirmed_status,
                                   std::string_view turn_id)
{
    if (confirmed_status != "failed" && confirmed_status != "running" && confirmed_status != "completed" &&
        confirmed_status != "interrupted")
        return std::unexpected(invalid_input("El estado comprobado del turno no es válido."));

    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto& db = lock.db();
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));
    ZOLK_TRY_ASSIGN(auto statement, db.cached("SELECT turn_id FROM desktop_actions WHERE id=?1"));
    ZOLK_TRY(statement->bind_all(operation_id));
    ZOLK_TRY_ASSIGN(bool const has_row, statement->step());
    if (!has_row)
        return std::unexpected(not_found("Esta operación no existe."));
    auto const stored_turn = statement->column_optional_text(0);
    if (stored_turn != turn_id)
        return std::unexpected(state_conflict("La consulta no coincide con el turno acreditado."));
    // Clearing the contradiction and landing the confirmed state commit together: a refusal of the second step
    // must not leave the operation's status erased.
    ZOLK_TRY(db.execute("UPDATE desktop_actions SET outcome=NULL,status='uncertain' WHERE id=?1", operation_id));
    ZOLK_TRY(apply_action_status(db, store.clock().now_unix_secs(), operation_id, confirmed_status, turn_id));
    return transaction.commit();
}

Result<std::optional<std::string>> read_action_status(AppStore& store, std::string_view operation_id)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    return lock->query_text("SELECT status FROM desktop_actions WHERE id=?1", operation_id);
}

Result<Json> set_chat_paused(AppStore& store, std::string_view chat_id, ChatPause change)
{
    bool const pausing = change == ChatPause::Pause;
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto& db = lock.db();
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));
    ZOLK_TRY_ASSIGN(auto chat, read_chat_detail(db, chat_id, WithMessages::Yes));
    double const now = store.clock().now_unix_secs();

    std::string state = "paused";
    if (!pausing) {
        ZOLK_TRY_ASSIGN(state, derive_chat_state(db, chat_id));
    }
    ZOLK_TRY(db.execute("UPDATE desktop_chats SET state=?1,updated_at=?2 WHERE id=?3", state, now, chat_id));

    if (auto const project_id = json_string_member(chat, "project_id")) {
        ZOLK_TRY(db.execute("UPDATE projects SET paused_by_human=?1,state=?2,updated_at=?3 WHERE id=?4",
                            pausing ? 1 : 0, pausing ? "paused" : "registered", now, *project_id));
        if (pausing) {
            ZOLK_TRY(db.execute("UPDATE desktop_chats SET state='paused' WHERE project_id=?1", *project_id));
        } else {
            std::vector<std::string> chat_ids;
            {
                ZOLK_TRY_ASSIGN(auto statement, db.cached("SELECT id FROM desktop_chats WHERE project_id=?1"));
                ZOLK_TRY(statement->bind_all(*project_id));
                for (;;) {
                    ZOLK_TRY_ASSIGN(bool const has_row, statement->step());
                    if (!has_row)
                        break;
                    chat_ids.push_back(statement->column_text(0));
                }
            }
            for (auto const& id : chat_ids) {
                ZOLK_TRY_ASSIGN(auto derived, derive_chat_state(db, id));
                ZOLK_TRY(db.execute("UPDATE desktop_chats SET state=?1,updated_at=?2 WHERE id=?3", derived, now, id));
            }
        }
    }

    ZOLK_TRY_ASSIGN(auto updated, read_chat_detail(db, chat_id, WithMessages::Yes));
    ZOLK_TRY(transaction.commit());
    return updated;
}

std::string_view action_status_of(std::string_view turn_state)
{
    if (turn_state == "failed")
        return "failed";
    if (turn_state == "completed")
        return "completed";
    if (turn_state == "inProgress")
        return "running";
    if (turn_state == "interrupted")
        return "interrupted";
    if (turn_state == "interrupting")
        return "stopping";
    return "uncertain";
}

}  // namespace zolk::app_store
