#include "app_store/sessions.hpp"

#include "app_store/app_store.hpp"
#include "app_store/request_checks.hpp"
#include "app_store/rows.hpp"
#include "app_store/store_reads.hpp"
#include "foundation/text_clean.hpp"
#include "foundation/utf8.hpp"
#include "foundation/uuid.hpp"
#include "sqlite/database.hpp"
#include "sqlite/transaction.hpp"

namespace zolk::app_store {

namespace {

constexpr std::string_view kSessionNameMessage = "Ponle a la sesión un nombre de hasta 100 caracteres.";

// The chat as a move answers it; nothing when the chat is gone.
Result<Json> read_moved_chat(sqlite::Database& db, std::string_view chat_id)
{
    ZOLK_TRY_ASSIGN(auto statement, db.cached("SELECT id,name,session_id FROM desktop_chats WHERE id=?1"));
    ZOLK_TRY(statement->bind_all(chat_id));
    ZOLK_TRY_ASSIGN(bool const has_row, statement->step());
    if (!has_row)
        return std::unexpected(not_found("Este chat no existe."));
    return row_to_json(*statement);
}

}  // namespace

Result<std::string> validate_session_name(Json const& request)
{
    ZOLK_TRY_ASSIGN(auto const raw, text_field(request, "name", ""));
    std::string_view const name = trim_unicode_white_space(raw);
    if (name.empty() || utf8_length(name) > kSessionNameMaxChars || has_control_char(name))
        return std::unexpected(invalid_input(kSessionNameMessage));
    return std::string(name);
}

Result<Json> create_session(AppStore& store, Json const& request)
{
    ZOLK_TRY(check_request_fields(request, {"id", "name"}));
    ZOLK_TRY_ASSIGN(auto const id, text_field(request, "id", new_uuid_v4()));
    ZOLK_TRY(check_operation_id(id));
    ZOLK_TRY_ASSIGN(auto const name, validate_session_name(request));

    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto& db = lock.db();
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));
    ZOLK_TRY_ASSIGN(auto const stored_name, db.query_text("SELECT name FROM sessions WHERE id=?1", id));
    if (stored_name) {
        // Repeating a create is harmless; reusing its id for another session is not.
        if (*stored_name != name)
            return std::unexpected(state_conflict("Esa sesión ya existe con otro nombre."));
    } else {
        ZOLK_TRY(db.execute("INSERT INTO sessions(id,name,created_at,updated_at) VALUES(?1,?2,?3,?3)", id, name,
                            store.clock().now_unix_secs()));
    }
    ZOLK_TRY_ASSIGN(auto session, read_session(db, id));
    ZOLK_TRY(transaction.commit());
    return session;
}

Result<Json> read_session(AppStore& store, std::string_view session_id)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    return read_session(lock.db(), session_id);
}

Result<Json> list_sessions(AppStore& store)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    return query_json(lock.db(),
                      "SELECT s.*,(SELECT COUNT(*) FROM desktop_chats c WHERE c.session_id=s.id) AS chats FROM "
                      "sessions s ORDER BY s.created_at,s.rowid");
}

Result<Json> rename_session(AppStore& store, std::string_view session_id, Json const& request)
{
    ZOLK_TRY(check_request_fields(request, {"action", "id", "name"}));
    ZOLK_TRY_ASSIGN(auto const name, validate_session_name(request));

    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto& db = lock.db();
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));
    ZOLK_TRY(read_session(db, session_id));
    ZOLK_TRY(db.execute("UPDATE sessions SET name=?2,updated_at=?3 WHERE id=?1", session_id, name,
                        store.clock().now_unix_secs()));
    ZOLK_TRY_ASSIGN(auto session, read_session(db, session_id));
    ZOLK_TRY(transaction.commit());
    return session;
}

Result<Json> delete_session(AppStore& store, std::string_view session_id)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto& db = lock.db();
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));
    ZOLK_TRY_ASSIGN(auto const found, db.query_int64("SELECT 1 FROM sessions WHERE id=?1", session_id));
    if (!found) {
        transaction.rollback();
        return Json{{"ok", true}, {"deleted", false}};
    }
    // The chats stay: they only leave the session, and no chat leads a session it is not in.
    ZOLK_TRY_ASSIGN(auto const moved,
                    db.execute("UPDATE desktop_chats SET session_id=NULL,regent=NULL WHERE session_id=?1", session_id));
    ZOLK_TRY(db.execute("DELETE FROM sessions WHERE id=?1", session_id));
    ZOLK_TRY(transaction.commit());
    return Json{{"ok", true}, {"deleted", true}, {"chats_moved", moved}};
}

Result<void> check_chat_move(sqlite::Database& db, std::string_view chat_id, std::optional<std::string_view> session_id)
{
    ZOLK_TRY(require_chat_exists(db, chat_id));
    ZOLK_TRY_ASSIGN(auto const principal, stored_principal_chat_id(db));
    // The principal chat stands apart from every session, so no move applies to it, not even out of all of them.
    if (principal && *principal == chat_id)
        return std::unexpected(state_conflict("El chat principal no se mueve a una sesión."));
    if (session_id)
        ZOLK_TRY(read_session(db, *session_id));
    return {};
}

Result<void> check_chat_move(AppStore& store, std::string_view chat_id, std::optional<std::string_view> session_id)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    return check_chat_move(lock.db(), chat_id, session_id);
}

Result<Json> move_chat_to_session(AppStore& store, std::string_view chat_id, std::optional<std::string_view> session_id)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto& db = lock.db();
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));
    ZOLK_TRY(check_chat_move(db, chat_id, session_id));
    // IS compares NULLs as equal: a chat that stays where it is (in no session included) keeps its regent mark.
    ZOLK_TRY(db.execute("UPDATE desktop_chats SET regent=CASE WHEN session_id IS ?2 THEN regent ELSE NULL END,"
                        "session_id=?2 WHERE id=?1",
                        chat_id, session_id));
    ZOLK_TRY_ASSIGN(auto chat, read_moved_chat(db, chat_id));
    ZOLK_TRY(transaction.commit());
    return chat;
}

Result<Json> read_project(AppStore& store, std::string_view project_id)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    return read_project(lock.db(), project_id);
}

}  // namespace zolk::app_store
