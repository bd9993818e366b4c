#include "app_store/native_history.hpp"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app_store/app_store.hpp"
#include "app_store/rows.hpp"
#include "app_store/store_reads.hpp"
#include "foundation/clock.hpp"
#include "foundation/sha256.hpp"
#include "foundation/text_clean.hpp"
#include "foundation/utf8.hpp"
#include "foundation/uuid.hpp"
#include "sqlite/database.hpp"
#include "sqlite/transaction.hpp"

namespace zolk::app_store {

namespace {

// The index is named so the planner cannot pick a scan of the chat's messages instead; the statement fails
// outright when the index is missing.
constexpr std::string_view kOpenUserMessagesSql =
    "SELECT m.id,m.body,m.turn_id,a.id AS operation_id,a.status,m.created_at FROM desktop_actions a INDEXED BY "
    "desktop_actions_chat_status CROSS JOIN desktop_messages m ON m.id=a.id AND m.chat_id=a.chat_id WHERE "
    "a.chat_id=?1 AND m.role='user' AND m.origin='user' AND m.item_id IS NULL AND a.status IN "
    "('prepared','sent','running','uncertain','approval_required') ORDER BY m.created_at,m.rowid";

constexpr std::string_view kMatchByClientSql =
    "SELECT a.id,a.turn_id FROM desktop_actions a JOIN desktop_messages m ON m.id=a.id AND m.chat_id=a.chat_id "
    "WHERE a.chat_id=?1 AND a.id=?2 AND m.role='user' AND m.origin='user'";
constexpr std::string_view kMatchByTurnSql =
    "SELECT a.id,a.turn_id FROM desktop_actions a JOIN desktop_messages m ON m.id=a.id AND m.chat_id=a.chat_id "
    "WHERE a.chat_id=?1 AND a.turn_id=?2 AND m.role='user' AND m.origin='user'";

constexpr std::string_view kNativeCacheIdPrefix = "native-cache-";
// Read order becomes time order: message i of a read is stamped i / 100,000 seconds after the read's time.
constexpr double kReadOrderStepSecs = 1.0 / 100'000.0;

// One message of a checked read; the views point into the caller's read.
struct NativeMessage {
    std::string_view item_id;
    std::string_view turn_id;
    std::string_view role;
    std::string_view body;
    std::optional<std::string_view> client_id;
};

struct HeldItem {
    std::string id;
    std::string origin;
};

std::optional<std::string_view> text_member(Json const& object, char const* name)
{
    if (!object.is_object())
        return std::nullopt;
    auto const found = object.find(name);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return std::string_view(found->get_ref<std::string const&>());
}

bool is_native_id(std::string_view id)
{
    return !id.empty() && id.size() <= kNativeIdMaxBytes && !has_control_char(id);
}

// The whole read, checked before the store is locked; nothing is written for a read that fails here.
Result<std::vector<NativeMessage>> check_native_read(Json const& read)
{
    auto const source = text_member(read, "source");
    bool const confirmed = read.is_object() && read.contains("confirmed") && read["confirmed"].is_boolean() &&
                           read["confirmed"].get<bool>();
    if (source != "codex" || !confirmed)
        return std::unexpected(invalid_input("Falta una lectura nativa confirmada del historial."));
    if (!read.contains("messages") || !read["messages"].is_array())
        return std::unexpected(invalid_input("El historial nativo no contiene mensajes válidos."));
    if (!read.contains("turns") || !read["turns"].is_array())
        return std::unexpected(invalid_input("El historial nativo no contiene turnos válidos."));

    std::unordered_set<std::string_view> turn_ids;
    for (auto const& turn : read["turns"]) {
        auto const id = text_member(turn, "id");
        if (!id || !is_native_id(*id))
            return std::unexpected(invalid_input("El turno nativo no es válido."));
        if (!turn_ids.insert(*id).second)
            return std::unexpected(state_conflict("La lectura repite un identificador de turno."));
    }

    std::vector<NativeMessage> messages;
    messages.reserve(read["messages"].size());
    std::unordered_set<std::string_view> item_ids;
    for (auto const& message : read["messages"]) {
        auto const item_id = text_member(message, "item_id");
        if (!item_id || !is_native_id(*item_id))
            return std::unexpected(invalid_input("El elemento nativo no es válido."));
        auto const turn_id = text_member(message, "turn_id");
        if (!turn_id)
            return std::unexpected(invalid_input("Falta el turno del mensaje nativo."));
        if (text_member(message, "id") != *item_id || text_member(message, "source") != "native_history" ||
            !turn_ids.contains(*turn_id) || !item_ids.insert(*item_id).second)
            return std::unexpected(state_conflict("El mensaje no corresponde al historial nativo confirmado."));
        auto const role = text_member(message, "role");
        auto const body = text_member(message, "body");
        if ((role != "user" && role != "assistant") || !body || utf8_length(*body) > kNativeBodyMaxChars)
            return std::unexpected(invalid_input("El contenido nativo no es válido."));
        messages.push_back({*item_id, *turn_id, *role, *body, text_member(message, "client_id")});
    }
    return messages;
}

// The chat must be bound to the thread the read came from; a read never rebinds a chat.
Result<void> require_chat_thread(sqlite::Database& db, std::string_view chat_id, std::string_view thread_id)
{
    ZOLK_TRY_ASSIGN(auto statement, db.cached("SELECT thread_id FROM desktop_chats WHERE id=?1"));
    ZOLK_TRY(statement->bind_all(chat_id));
    ZOLK_TRY_ASSIGN(bool const has_row, statement->step());
    if (!has_row)
        return std::unexpected(not_found("Este chat no existe."));
    if (statement->column_is_null(0) || statement->column_text(0) != thread_id)
        return std::unexpected(state_conflict("El historial pertenece a otro hilo; no se sustituirá el vínculo."));
    return {};
}

// The id of the person's message that this engine message stands for, if any. Only an operation already
// bound to the message's turn matches; an unbound one waits for a later read.
Result<std::optional<std::string>> find_local_match(sqlite::Database& db, std::string_view chat_id,
                                                    NativeMessage const& message,
                                                    std::unordered_map<std::string_view, std::size_t> const& users_per_turn)
{
    if (message.role != "user")
        return std::optional<std::string>{};
    std::string_view sql;
    std::string_view key;
    if (message.client_id) {
        sql = kMatchByClientSql;
        key = *message.client_id;
    } else if (users_per_turn.at(message.turn_id) == 1) {
        sql = kMatchByTurnSql;
        key = message.turn_id;
    } else {
        return std::optional<std::string>{};
    }

    ZOLK_TRY_ASSIGN(auto statement, db.cached(sql));
    ZOLK_TRY(statement->bind_all(chat_id, key));
    ZOLK_TRY_ASSIGN(bool const has_row, statement->step());
    if (!has_row)
        return std::optional<std::string>{};
    std::string id = statement->column_text(0);
    bool const bound = statement->column_type(1) == sqlite::ColumnType::Text;
    std::string const bound_turn = bound ? statement->column_text(1) : std::string();
    ZOLK_TRY_ASSIGN(bool const another_row, statement->step());
    if (another_row)
        return std::unexpected(state_conflict("La entrada local no tiene una correspondencia nativa única."));
    if (!bound)
        return std::optional<std::string>{};
    if (bound_turn != message.turn_id)
        return std::unexpected(state_conflict("La entrada local conserva otro turno confirmado."));
    return std::optional<std::string>(std::move(id));
}

Result<std::optional<HeldItem>> find_item_holder(sqlite::Database& db, std::string_view chat_id, std::string_view item_id)
{
    ZOLK_TRY_ASSIGN(auto statement, db.cached("SELECT id,origin FROM desktop_messages WHERE chat_id=?1 AND item_id=?2"));
    ZOLK_TRY(statement->bind_all(chat_id, item_id));
    ZOLK_TRY_ASSIGN(bool const has_row, statement->step());
    if (!has_row)
        return std::optional<HeldItem>{};
    return std::optional<HeldItem>(HeldItem{statement->column_text(0), statement->column_text(1)});
}

// A row of the engine's may be replaced; any other row that holds the item (one of the person's, say) may not,
// unless it is the matched message itself.
bool native_item_collides(HeldItem const& holder, std::optional<std::string> const& local_id)
{
    if (local_id && holder.id == *local_id)
        return false;
    return holder.origin != "codex" && holder.origin != "native_history";
}

Result<void> apply_native_message(sqlite::Database& db, std::string_view chat_id, NativeMessage const& message,
                                  std::unordered_map<std::string_view, std::size_t> const& users_per_turn,
                                  double created_at)
{
    ZOLK_TRY_ASSIGN(auto const local_id, find_local_match(db, chat_id, message, users_per_turn));
    ZOLK_TRY_ASSIGN(auto const holder, find_item_holder(db, chat_id, message.item_id));
    if (holder && native_item_collides(*holder, local_id))
        return std::unexpected(state_conflict("El elemento colisiona con un registro local; no se sobrescribirá."));

    if (!local_id) {
        std::string key(chat_id);
        key += ':';
        key += message.item_id;
        std::string const id = std::string(kNativeCacheIdPrefix) + sha256_hex(key);
        ZOLK_TRY(db.execute(
            "INSERT INTO desktop_messages(id,chat_id,role,body,item_id,turn_id,origin,created_at) "
            "VALUES(?1,?2,?3,?4,?5,?6,'native_history',?7) ON CONFLICT(chat_id,item_id) DO UPDATE SET "
            "role=excluded.role,body=excluded.body,turn_id=excluded.turn_id,origin='native_history',"
            "created_at=excluded.created_at",
            id, chat_id, message.role, message.body, message.item_id, message.turn_id, created_at));
        return {};
    }

    if (holder && holder->id != *local_id)
        ZOLK_TRY(db.execute("DELETE FROM desktop_messages WHERE id=?1 AND origin IN ('codex','native_history')",
                            holder->id));
    ZOLK_TRY(db.execute("UPDATE desktop_messages SET body=?1,item_id=?2,turn_id=?3,created_at=?4 WHERE id=?5 AND "
                        "chat_id=?6",
                        message.body, message.item_id, message.turn_id, created_at, *local_id, chat_id));
    return {};
}

}  // namespace

Result<Json> list_open_user_messages(AppStore& store, std::string_view chat_id)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    ZOLK_TRY(require_chat_exists(lock.db(), chat_id));
    ZOLK_TRY_ASSIGN(Json rows, query_json(lock.db(), kOpenUserMessagesSql, chat_id));
    for (auto& row : rows) {
        row["role"] = "user";
        row["origin"] = "Zolk";
        row["source"] = "pending_local";
    }
    return rows;
}

Result<void> apply_native_history(AppStore& store, std::string_view chat_id, std::string_view thread_id,
                                  Json const& read)
{
    ZOLK_TRY_ASSIGN(auto const messages, check_native_read(read));
    // A user message without `client_id` is matched by its turn only when it is the turn's one user message.
    std::unordered_map<std::string_view, std::size_t> users_per_turn;
    for (auto const& message : messages) {
        if (message.role == "user")
            ++users_per_turn[message.turn_id];
    }

    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto& db = lock.db();
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));
    ZOLK_TRY(require_chat_thread(db, chat_id, thread_id));
    double const now = store.clock().now_unix_secs();
    for (std::size_t i = 0; i < messages.size(); ++i) {
        double const created_at = now + static_cast<double>(i) * kReadOrderStepSecs;
        ZOLK_TRY(apply_native_message(db, chat_id, messages[i], users_per_turn, created_at));
    }
    return transaction.commit();
}

Result<void> upsert_engine_message(sqlite::Database& db, Clock const& clock, std::string_view chat_id,
                                   std::string_view body, std::string_view item_id,
                                   std::optional<std::string_view> turn_id)
{
    if (item_id.empty() || item_id.size() > kNativeIdMaxBytes || utf8_length(body) > kNativeBodyMaxChars)
        return std::unexpected(invalid_input("El mensaje del motor no es válido."));
    ZOLK_TRY(require_chat_exists(db, chat_id));
    std::string const id = new_uuid_v4();
    ZOLK_TRY(db.execute("INSERT INTO desktop_messages(id,chat_id,role,body,item_id,turn_id,origin,created_at) "
                        "VALUES(?1,?2,'assistant',?3,?4,?5,'codex',?6) ON CONFLICT(chat_id,item_id) DO UPDATE SET "
                        "body=excluded.body",
                        id, chat_id, body, item_id, turn_id, clock.now_unix_secs()));
    return {};
}

}  // namespace zolk::app_store
