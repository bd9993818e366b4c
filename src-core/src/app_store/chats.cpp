#include "app_store/chats.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "app_store/app_store.hpp"
#include "app_store/app_store_errors.hpp"
#include "app_store/profile.hpp"
#include "app_store/request_checks.hpp"
#include "app_store/rows.hpp"
#include "app_store/store_reads.hpp"
#include "foundation/utf8.hpp"
#include "foundation/uuid.hpp"
#include "onboarding_profile/onboarding_profile.hpp"
#include "person_chats/chat_title.hpp"
#include "sqlite/database.hpp"
#include "sqlite/transaction.hpp"

namespace zolk::app_store {

namespace {

constexpr std::string_view kSelectChat = "SELECT * FROM desktop_chats WHERE id=?1";
constexpr std::string_view kInsertChat =
    "INSERT INTO desktop_chats(id,name,project_id,thread_id,state,pinned,created_at,updated_at,session_id,opened_by) "
    "VALUES(?1,?2,?3,NULL,'ready',?4,?5,?5,?6,?7)";
constexpr std::string_view kSelectRenameFacts = "SELECT integrated_routine,name,name_by FROM desktop_chats WHERE id=?1";
constexpr std::string_view kUpdateName = "UPDATE desktop_chats SET name=?2,name_by=?3,updated_at=?4 WHERE id=?1";
constexpr std::string_view kSelectRenamed = "SELECT id,name,session_id FROM desktop_chats WHERE id=?1";
constexpr std::string_view kTitleUnchanged =
    "UPDATE desktop_chats SET name=?2 WHERE id=?1 AND opened_by=?3 AND name=?4";
constexpr std::string_view kRenamePinned = "UPDATE desktop_chats SET name=?2 WHERE id=?1 AND pinned=1";
constexpr std::string_view kSelectRoutineChat = "SELECT id FROM desktop_chats WHERE integrated_routine=?1";
constexpr std::string_view kInsertRoutineChat =
    "INSERT INTO desktop_chats(id,name,project_id,thread_id,state,pinned,created_at,updated_at,integrated_routine) "
    "VALUES(?1,?2,NULL,NULL,'ready',0,?3,?3,?4)";
constexpr std::string_view kSelectChatThread = "SELECT state,thread_id FROM desktop_chats WHERE id=?1";
constexpr std::string_view kCountBoundOperations =
    "SELECT COUNT(*) FROM desktop_actions WHERE chat_id=?1 AND status IN "
    "('prepared','sent','running','uncertain','approval_required') AND turn_id IS NOT NULL";
constexpr std::string_view kFailNeverSent =
    "UPDATE desktop_actions SET status='failed',outcome=?1,updated_at=?2 WHERE chat_id=?3 AND status IN "
    "('prepared','sent','uncertain') AND turn_id IS NULL";
constexpr std::string_view kChatReady = "UPDATE desktop_chats SET state='ready',updated_at=?1 WHERE id=?2";

constexpr std::string_view kPerson = "person";

// The name trimmed of white space at both ends, 1 to 100 characters.
Result<std::string> checked_chat_name(std::string_view name, std::string_view message)
{
    auto const trimmed = trim_unicode_white_space(name);
    if (trimmed.empty() || utf8_length(trimmed) > kChatNameMaxChars)
        return std::unexpected(invalid_input(message));
    return std::string(trimmed);
}

// Absent or null: none; the text "person" exactly: the person; anything else is refused.
Result<bool> opened_by_person(Json const& request)
{
    auto const it = request.find("opened_by");
    if (it == request.end() || it->is_null())
        return false;
    if (it->is_string() && it->get_ref<std::string const&>() == kPerson)
        return true;
    return std::unexpected(invalid_input("Quién abrió el chat no es válido."));
}

// Absent or null: none; a text: that text; any other JSON type is refused with `message`.
Result<std::optional<std::string>> optional_id_member(Json const& request, std::string_view key,
                                                      std::string_view message)
{
    auto const it = request.find(key);
    if (it == request.end() || it->is_null())
        return std::optional<std::string>{};
    if (!it->is_string())
        return std::unexpected(invalid_input(message));
    return std::optional<std::string>(it->get<std::string>());
}

Result<Json> read_chat_locked(AppStore& store, std::string_view chat_id, WithMessages with_messages)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    return read_chat_detail(lock.db(), chat_id, with_messages);
}

}  // namespace

Result<Json> create_chat(AppStore& store, Json const& request)
{
    ZOLK_TRY(check_request_fields(request, {"id", "name", "project_id", "session_id", "pinned", "opened_by"}));
    ZOLK_TRY_ASSIGN(bool const by_person, opened_by_person(request));

    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto& db = lock.db();
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));
    // Read in every case, so a damaged personalization stops every creation alike.
    ZOLK_TRY_ASSIGN(auto const personalization, read_personalization_on(db));

    ZOLK_TRY_ASSIGN(auto id, text_field(request, "id", new_uuid_v4()));
    ZOLK_TRY(check_operation_id(id));

    std::string const assistant_name = std::string(onboarding_profile::kDefaultAssistantName);
    std::string const default_name =
        by_person ? std::string(kNewChatName) : json_string_member(personalization, "name").value_or(assistant_name);
    ZOLK_TRY_ASSIGN(auto const raw_name, text_field(request, "name", default_name));
    ZOLK_TRY_ASSIGN(auto name, checked_chat_name(raw_name, "El nombre del chat no es válido."));

    ZOLK_TRY_ASSIGN(auto project_id,
                    optional_id_member(request, "project_id", "La identidad del proyecto no es válida."));
    if (project_id) {
        ZOLK_TRY(check_operation_id(*project_id));
        ZOLK_TRY(read_project(db, *project_id));
    }
    ZOLK_TRY_ASSIGN(auto session_id,
                    optional_id_member(request, "session_id", "La identidad de la sesión no es válida."));
    if (session_id) {
        ZOLK_TRY(read_session(db, *session_id));
    }

    ZOLK_TRY_ASSIGN(auto existing, query_json(db, kSelectChat, id));
    if (!existing.empty()) {
        // Only the name and the project make the chat's context; the rest stays as first stored.
        Json const& row = existing[0];
        Json const wanted_project = project_id ? Json(*project_id) : Json(nullptr);
        if (json_string_member(row, "name") != name || !json_strict_equal(row["project_id"], wanted_project))
            return std::unexpected(state_conflict("Este chat ya existe con otro contexto."));
    } else {
        auto const pinned_it = request.find("pinned");
        bool const pinned = pinned_it != request.end() && pinned_it->is_boolean() && pinned_it->get<bool>();
        std::optional<std::string_view> const opened_by =
            by_person ? std::optional<std::string_view>(kPerson) : std::nullopt;
        ZOLK_TRY(db.execute(kInsertChat, id, name, project_id, std::int64_t{pinned ? 1 : 0},
                            store.clock().now_unix_secs(), session_id, opened_by));
    }

    ZOLK_TRY_ASSIGN(auto detail, read_chat_detail(db, id, WithMessages::Yes));
    ZOLK_TRY(transaction.commit());
    return detail;
}

Result<Json> read_chat(AppStore& store, std::string_view chat_id)
{
    return read_chat_locked(store, chat_id, WithMessages::No);
}

Result<Json> read_chat_with_messages(AppStore& store, std::string_view chat_id)
{
    return read_chat_locked(store, chat_id, WithMessages::Yes);
}

Result<Json> read_chat_row(AppStore& store, std::string_view chat_id)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    ZOLK_TRY_ASSIGN(auto rows, query_json(lock.db(), kSelectChat, chat_id));
    if (rows.empty())
        return std::unexpected(not_found("Este chat no existe."));
    return std::move(rows[0]);
}

std::string chat_name_or_default(AppStore& store, std::string_view chat_id)
{
    auto chat = read_chat(store, chat_id);
    if (!chat)
        return std::string(kUnnamedChat);
    auto name = json_string_member(*chat, "name");
    if (!name || name->empty())
        return std::string(kUnnamedChat);
    return std::move(*name);
}

Result<Json> rename_chat(AppStore& store, std::string_view chat_id, std::string_view name, std::string_view renamer,
                         PersonAsked person_asked)
{
    ZOLK_TRY_ASSIGN(auto const new_name,
                    checked_chat_name(name, "El nombre del chat no es válido: entre 1 y 100 caracteres."));

    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto& db = lock.db();
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));
    ZOLK_TRY_ASSIGN(auto facts, query_json(db, kSelectRenameFacts, chat_id));
    if (facts.empty())
        return std::unexpected(not_found("Este chat no existe."));
    Json const& chat = facts[0];

    ZOLK_TRY_ASSIGN(auto const principal_chat_id, stored_principal_chat_id(db));
    if (principal_chat_id == chat_id)
        return std::unexpected(
            state_conflict("El chat principal lleva el nombre de tu asistente; cámbialo en Configuración."));
    if (!chat["integrated_routine"].is_null())
        return std::unexpected(state_conflict("El encargo de una rutina de Zolk conserva su nombre."));
    // A name the person typed is theirs: another renamer changes it only when the person asked for it.
    if (renamer != kPerson && json_string_member(chat, "name_by") == kPerson && person_asked == PersonAsked::No &&
        json_string_member(chat, "name") != new_name)
        return std::unexpected(name_person_owned());

    ZOLK_TRY(db.execute(kUpdateName, chat_id, new_name, renamer, store.clock().now_unix_secs()));
    ZOLK_TRY_ASSIGN(auto renamed, query_json(db, kSelectRenamed, chat_id));
    if (renamed.empty())
        return std::unexpected(storage_error());
    ZOLK_TRY(transaction.commit());
    return std::move(renamed[0]);
}

Result<Json> rename_chat_by_person(AppStore& store, std::string_view chat_id, Json const& request)
{
    ZOLK_TRY(check_request_fields(request, {"name"}));
    auto const name = json_string_member(request, "name").value_or(std::string());
    return rename_chat(store, chat_id, name, kPerson, PersonAsked::Yes);
}

Result<bool> rename_chat_if_unchanged(AppStore& store, std::string_view chat_id, std::string_view text)
{
    auto const title = person_chats::derive_chat_title(text);
    if (!title)
        return false;
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    // One compare-and-set statement: only a person-opened chat still bearing the default name takes the title.
    ZOLK_TRY_ASSIGN(auto const changed, lock.db().execute(kTitleUnchanged, chat_id, *title, kPerson, kNewChatName));
    return changed == 1;
}

Result<void> rename_principal_chat(AppStore& store, std::string_view chat_id, std::string_view name)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    ZOLK_TRY(lock.db().execute(kRenamePinned, chat_id, name));
    return {};
}

Result<std::string> ensure_principal_chat(AppStore& store, std::string_view name)
{
    ZOLK_TRY_ASSIGN(auto identity, ensure_profile_identity(store));
    if (auto chat_id = json_string_member(identity, "principal_chat_id"))
        return std::move(*chat_id);

    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto& db = lock.db();
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));
    // The identity was read under an earlier lock: a chat made since then makes this refuse, never be adopted.
    ZOLK_TRY_ASSIGN(auto const chats, count_chats(db));
    if (chats > 0)
        return std::unexpected(
            principal_chat_unavailable("Este perfil ya tiene chats sin chat principal; la presentación no elige uno."));
    ZOLK_TRY_ASSIGN(auto chat_id, create_principal_chat(db, name, store.clock().now_unix_secs()));
    ZOLK_TRY(transaction.commit());
    return chat_id;
}

Result<std::string> ensure_routine_chat(AppStore& store, std::string_view routine_id, std::string_view name)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto& db = lock.db();
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));
    ZOLK_TRY_ASSIGN(auto existing, db.query_text(kSelectRoutineChat, routine_id));
    if (existing)
        return std::move(*existing);  // the transaction rolls back: nothing was written
    std::string chat_id = new_uuid_v4();
    ZOLK_TRY(db.execute(kInsertRoutineChat, chat_id, name, store.clock().now_unix_secs(), routine_id));
    ZOLK_TRY(transaction.commit());
    return chat_id;
}

Result<std::int64_t> settle_never_sent_operations(AppStore& store, std::string_view chat_id)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto& db = lock.db();
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));
    ZOLK_TRY_ASSIGN(auto chats, query_json(db, kSelectChatThread, chat_id));
    if (chats.empty() || json_string_member(chats[0], "state") != "uncertain" || !chats[0]["thread_id"].is_null())
        return std::int64_t{0};
    // An operation bound to an engine turn may have reached the engine: the restart settlement decides that one.
    ZOLK_TRY_ASSIGN(auto const bound, db.query_int64(kCountBoundOperations, chat_id));
    if (bound.value_or(0) > 0)
        return std::int64_t{0};

    Json outcome = Json::object();
    outcome["never_sent"] = true;
    double const now = store.clock().now_unix_secs();
    ZOLK_TRY_ASSIGN(auto const failed, db.execute(kFailNeverSent, compact_json(outcome), now, chat_id));
    ZOLK_TRY(db.execute(kChatReady, now, chat_id));
    ZOLK_TRY(transaction.commit());
    return failed;
}

}  // namespace zolk::app_store
