#include "app_store/send_operations.hpp"

#include "app_store/app_store.hpp"
#include "app_store/request_checks.hpp"
#include "app_store/rows.hpp"
#include "app_store/store_reads.hpp"
#include "foundation/sha256.hpp"
#include "foundation/utf8.hpp"
#include "sqlite/transaction.hpp"

namespace zolk::app_store {

namespace {

constexpr std::string_view kSelectOperation = "SELECT * FROM desktop_actions WHERE id=?1";

bool is_lower_hex_fingerprint(std::string_view text)
{
    if (text.size() != 64)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

Result<std::optional<Json>> read_operation(sqlite::Database& db, std::string_view operation_id)
{
    ZOLK_TRY_ASSIGN(auto rows, query_json(db, kSelectOperation, operation_id));
    if (rows.empty())
        return std::optional<Json>{};
    return std::optional<Json>(std::move(rows[0]));
}

bool project_paused_by_human(Json const& project)
{
    auto it = project.find("paused_by_human");
    return it != project.end() && it->is_boolean() && it->get<bool>();
}

// A chat whose project the person paused takes no send; a missing project ends the call with its error.
Result<void> require_project_running(sqlite::Database& db, Json const& chat, std::string_view paused_message)
{
    auto const project_id = json_string_member(chat, "project_id");
    if (!project_id)
        return {};
    ZOLK_TRY_ASSIGN(auto project, read_project(db, *project_id));
    if (project_paused_by_human(project))
        return std::unexpected(state_conflict(paused_message));
    return {};
}

}  // namespace

Result<void> require_chat_takes_send(sqlite::Database& db, std::string_view chat_id)
{
    ZOLK_TRY_ASSIGN(auto chats, query_json(db, "SELECT * FROM desktop_chats WHERE id=?1", chat_id));
    if (chats.empty())
        return std::unexpected(not_found("Este chat no existe."));
    Json const& chat = chats[0];
    auto const state = json_string_member(chat, "state").value_or("uncertain");
    if (state == "paused" || state == "working" || state == "stopping" || state == "uncertain" ||
        state == "approval_required")
        return std::unexpected(state_conflict("Comprueba el estado anterior antes de enviar; el borrador se conserva."));
    return require_project_running(db, chat, "El proyecto está pausado por ti.");
}

Result<PreparedSend> prepare_user_send(AppStore& store, std::string_view chat_id, std::string_view body,
                                       std::string_view operation_id)
{
    if (trim_unicode_white_space(body).empty() || utf8_length(body) > kMaxSendCharacters)
        return std::unexpected(invalid_input("Escribe un mensaje de hasta 12,000 caracteres."));
    return prepare_send_operation(store, chat_id, body, operation_id, sha256_hex(body));
}

Result<PreparedSend> prepare_send_operation(AppStore& store, std::string_view chat_id, std::string_view body,
                                            std::string_view operation_id, std::string_view payload_fingerprint)
{
    ZOLK_TRY(check_operation_id(operation_id));
    if (utf8_length(body) > kMaxSendCharacters || !is_lower_hex_fingerprint(payload_fingerprint))
        return std::unexpected(invalid_input("El mensaje o su huella de entrada no es válido."));

    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto& db = lock.db();
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));

    // A repeat is answered before any check of the chat's state, whatever the chat is doing now.
    ZOLK_TRY_ASSIGN(auto existing, read_operation(db, operation_id));
    if (existing) {
        if (json_string_member(*existing, "chat_id") == chat_id &&
            json_string_member(*existing, "payload_hash") == payload_fingerprint)
            return PreparedSend{std::move(*existing), false};
        return std::unexpected(state_conflict("La identidad de envío ya corresponde a otro mensaje."));
    }

    ZOLK_TRY(require_chat_takes_send(db, chat_id));

    double const now = store.clock().now_unix_secs();
    ZOLK_TRY(db.execute("INSERT INTO desktop_actions(id,chat_id,kind,payload_hash,status,turn_id,outcome,created_at,"
                        "updated_at) VALUES(?1,?2,'turn',?3,'prepared',NULL,NULL,?4,?4)",
                        operation_id, chat_id, payload_fingerprint, now));
    ZOLK_TRY(db.execute("INSERT INTO desktop_messages(id,chat_id,role,body,item_id,turn_id,origin,created_at) "
                        "VALUES(?1,?2,'user',?3,NULL,NULL,'user',?4)",
                        operation_id, chat_id, body, now));
    ZOLK_TRY(db.execute("UPDATE desktop_chats SET state='working',updated_at=?1 WHERE id=?2", now, chat_id));
    ZOLK_TRY_ASSIGN(auto stored, read_operation(db, operation_id));
    if (!stored)
        return std::unexpected(storage_error());
    ZOLK_TRY(transaction.commit());
    return PreparedSend{std::move(*stored), true};
}

Result<void> record_callback_operation(AppStore& store, std::string_view chat_id, std::string_view operation_id,
                                       std::string_view payload_fingerprint)
{
    ZOLK_TRY(check_operation_id(operation_id));

    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto& db = lock.db();
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));
    ZOLK_TRY_ASSIGN(auto chat, read_chat_detail(db, chat_id, WithMessages::Yes));
    auto const state = json_string_member(chat, "state");
    if (state != "ready" && state != "error")
        return std::unexpected(state_conflict("El chat sigue ocupado; el aviso permanece en cola."));
    ZOLK_TRY(require_project_running(db, chat, "El proyecto está pausado."));

    double const now = store.clock().now_unix_secs();
    ZOLK_TRY(db.execute("INSERT INTO desktop_actions(id,chat_id,kind,payload_hash,status,created_at,updated_at) "
                        "VALUES(?1,?2,'subagent_callback',?3,'prepared',?4,?4)",
                        operation_id, chat_id, payload_fingerprint, now));
    ZOLK_TRY(db.execute("UPDATE desktop_chats SET state='working',updated_at=?1 WHERE id=?2", now, chat_id));
    return transaction.commit();
}

}  // namespace zolk::app_store
