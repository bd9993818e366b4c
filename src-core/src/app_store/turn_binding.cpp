#include "app_store/turn_binding.hpp"

#include "app_store/app_store.hpp"
#include "app_store/operation_status.hpp"
#include "foundation/path_text.hpp"
#include "foundation/text_clean.hpp"
#include "foundation/utf8.hpp"
#include "sqlite/transaction.hpp"

namespace zolk::app_store {

namespace {

constexpr std::size_t kMaxEngineIdentityBytes = 150;
constexpr std::size_t kMaxFolderBytes = 4000;

// A chat link set once: `select_sql` reads the stored value, `update_sql` writes value, time and chat id.
Result<void> bind_chat_link(AppStore& store, std::string_view chat_id, std::string_view value,
                            std::string_view select_sql, std::string_view update_sql, std::string_view conflict_message)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto& db = lock.db();
    ZOLK_TRY_ASSIGN(auto statement, db.cached(select_sql));
    ZOLK_TRY(statement->bind_all(chat_id));
    ZOLK_TRY_ASSIGN(bool const has_row, statement->step());
    if (!has_row)
        return std::unexpected(not_found("Este chat no existe."));
    auto const stored = statement->column_optional_text(0);
    if (stored && *stored != value)
        return std::unexpected(state_conflict(conflict_message));
    ZOLK_TRY(db.execute(update_sql, value, store.clock().now_unix_secs(), chat_id));
    return {};
}

}  // namespace

bool is_valid_engine_identity(std::string_view id)
{
    return !id.empty() && id.size() <= kMaxEngineIdentityBytes && !has_control_char(id);
}

bool is_valid_chat_folder(std::string_view folder)
{
    return folder.size() <= kMaxFolderBytes && !has_control_char(folder) && is_canonical_absolute_path(folder);
}

Result<void> bind_chat_thread(AppStore& store, std::string_view chat_id, std::string_view thread_id)
{
    if (!is_valid_engine_identity(thread_id))
        return std::unexpected(invalid_input("El motor no confirmó la identidad del hilo."));
    return bind_chat_link(store, chat_id, thread_id, "SELECT thread_id FROM desktop_chats WHERE id=?1",
                          "UPDATE desktop_chats SET thread_id=?1,updated_at=?2 WHERE id=?3",
                          "Este chat ya tiene otro hilo; no se sustituirá.");
}

Result<void> bind_chat_folder(AppStore& store, std::string_view chat_id, std::string_view folder)
{
    if (!is_valid_chat_folder(folder))
        return std::unexpected(invalid_input("La carpeta del chat no es válida."));
    return bind_chat_link(store, chat_id, folder, "SELECT cwd FROM desktop_chats WHERE id=?1",
                          "UPDATE desktop_chats SET cwd=?1,updated_at=?2 WHERE id=?3",
                          "El chat conserva otra carpeta; su vínculo no se sustituirá.");
}

Result<void> bind_action_turn(AppStore& store, std::string_view operation_id, std::string_view turn_id)
{
    if (!is_valid_engine_identity(turn_id))
        return std::unexpected(invalid_input("El motor no confirmó un identificador válido."));
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto& db = lock.db();
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));
    {
        ZOLK_TRY_ASSIGN(auto statement, db.cached("SELECT turn_id,status FROM desktop_actions WHERE id=?1"));
        ZOLK_TRY(statement->bind_all(operation_id));
        ZOLK_TRY_ASSIGN(bool const has_row, statement->step());
        if (!has_row)
            return std::unexpected(not_found("Esta operación no existe."));
        auto const stored_turn = statement->column_optional_text(0);
        if (!stored_turn && is_terminal_status(statement->column_text(1)))
            return std::unexpected(state_conflict("Un estado terminal no admite un vínculo nuevo implícito."));
        if (stored_turn && *stored_turn != turn_id)
            return std::unexpected(state_conflict("La operación ya pertenece a un turno distinto."));
    }
    ZOLK_TRY_ASSIGN(auto other, db.query_text("SELECT id FROM desktop_actions WHERE turn_id=?1 AND id<>?2", turn_id,
                                               operation_id));
    if (other)
        return std::unexpected(state_conflict("Ese turno ya pertenece a otra operación."));
    ZOLK_TRY(db.execute("UPDATE desktop_actions SET turn_id=COALESCE(turn_id,?1),updated_at=?2 WHERE id=?3", turn_id,
                        store.clock().now_unix_secs(), operation_id));
    ZOLK_TRY(db.execute("UPDATE desktop_messages SET turn_id=?1 WHERE id=?2 AND role='user' AND origin='user' AND "
                        "chat_id=(SELECT chat_id FROM desktop_actions WHERE id=?2)",
                        turn_id, operation_id));
    return transaction.commit();
}

}  // namespace zolk::app_store
