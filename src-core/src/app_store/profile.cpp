#include "app_store/profile.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app_store/app_store.hpp"
#include "app_store/app_store_errors.hpp"
#include "app_store/request_checks.hpp"
#include "app_store/rows.hpp"
#include "app_store/store_reads.hpp"
#include "browser/principal_chat.hpp"
#include "foundation/text_clean.hpp"
#include "foundation/utf8.hpp"
#include "foundation/uuid.hpp"
#include "onboarding_profile/onboarding_profile.hpp"
#include "sqlite/database.hpp"
#include "sqlite/transaction.hpp"

namespace zolk::app_store {

namespace {

constexpr std::string_view kSelectPersonalization = "SELECT value FROM desktop_profile WHERE key='personalization'";
constexpr std::string_view kUpsertPersonalization =
    "INSERT INTO desktop_profile(key,value) VALUES('personalization',?1) ON CONFLICT(key) DO UPDATE SET "
    "value=excluded.value";
constexpr std::string_view kSelectProfileId = "SELECT value FROM desktop_profile WHERE key='profile_id'";
constexpr std::string_view kInsertProfileId = "INSERT INTO desktop_profile(key,value) VALUES('profile_id',?1)";
constexpr std::string_view kSelectChatProject = "SELECT project_id FROM desktop_chats WHERE id=?1";
constexpr std::string_view kSelectPinnedWithoutProject =
    "SELECT id FROM desktop_chats WHERE project_id IS NULL AND pinned=1 LIMIT 2";
constexpr std::string_view kInsertPrincipalChat =
    "INSERT INTO desktop_chats(id,name,project_id,thread_id,state,pinned,created_at,updated_at) "
    "VALUES(?1,?2,NULL,NULL,'ready',1,?3,?3)";
constexpr std::string_view kInsertPrincipalChatId =
    "INSERT INTO desktop_profile(key,value) VALUES('principal_chat_id',?1)";

constexpr std::string_view kRecordNeedsRecovery = "El registro guardado requiere recuperación; no se sobrescribirá.";
constexpr std::string_view kBadContextOrStage = "El contexto o su paso no es válido.";

constexpr std::size_t kNameMaxChars = 40;
constexpr std::size_t kContextMaxChars = 6000;

constexpr std::array<std::string_view, 3> kWelcomeStages = {"name", "context", "complete"};
constexpr std::array<std::string_view, 4> kLiveAnswerMotions = {"basica", "enfoque", "escaner", "descifrado"};
constexpr std::array<std::string_view, 4> kLiveAnswerOffers = {"shown", "closed", "never", "accepted"};

Json default_personalization()
{
    Json document = Json::object();
    document["name"] = onboarding_profile::kDefaultAssistantName;
    document["context"] = "";
    document["stage"] = "context";
    document["completed"] = false;
    return document;
}

bool member_is_true(Json const& document, std::string_view name)
{
    if (!document.is_object())
        return false;
    auto const it = document.find(name);
    return it != document.end() && it->is_boolean() && it->get<bool>();
}

bool is_one_of(std::string_view value, std::span<std::string_view const> allowed)
{
    return std::ranges::find(allowed, value) != allowed.end();
}

Result<void> write_personalization(sqlite::Database& db, Json const& document)
{
    ZOLK_TRY(db.execute(kUpsertPersonalization, compact_json(document)));
    return {};
}

Result<std::string> settle_profile_id(sqlite::Database& db)
{
    ZOLK_TRY_ASSIGN(auto stored, db.query_text(kSelectProfileId));
    if (stored) {
        if (!check_operation_id(*stored))
            return std::unexpected(stored_data_invalid("La identidad del perfil requiere recuperación."));
        return std::move(*stored);
    }
    std::string profile_id = new_uuid_v4();
    ZOLK_TRY(db.execute(kInsertProfileId, profile_id));
    return profile_id;
}

struct PrincipalChat {
    std::optional<std::string> id;
    std::string_view state;
};

// The principal chat as stored, adopted or created; nothing is chosen in place of a stored one that no longer fits.
Result<PrincipalChat> settle_principal_chat(AppStore& store, sqlite::Database& db)
{
    ZOLK_TRY_ASSIGN(auto stored, stored_principal_chat_id(db));
    if (stored) {
        if (!check_operation_id(*stored))
            return std::unexpected(stored_data_invalid("La identidad del chat principal requiere recuperación."));
        ZOLK_TRY_ASSIGN(auto rows, query_json(db, kSelectChatProject, *stored));
        if (rows.empty() || !rows[0]["project_id"].is_null())
            return std::unexpected(
                principal_chat_unavailable("El chat principal guardado requiere recuperación; no se elegirá otro."));
        return PrincipalChat{std::move(stored), "ready"};
    }

    ZOLK_TRY_ASSIGN(auto pinned, query_json(db, kSelectPinnedWithoutProject));
    std::optional<std::string> chat_id;
    if (pinned.size() == 1)
        chat_id = json_string_member(pinned[0], "id");
    if (!chat_id) {
        ZOLK_TRY_ASSIGN(auto chats, count_chats(db));
        if (chats > 0)
            return PrincipalChat{std::nullopt, "needs_review"};
        ZOLK_TRY_ASSIGN(auto personalization, read_personalization_on(db));
        if (!member_is_true(personalization, "completed"))
            return PrincipalChat{std::nullopt, "awaiting_onboarding"};
        auto const name = json_string_member(personalization, "name")
                              .value_or(std::string(onboarding_profile::kDefaultAssistantName));
        ZOLK_TRY_ASSIGN(auto created, create_principal_chat(db, name, store.clock().now_unix_secs()));
        return PrincipalChat{std::move(created), "ready"};
    }
    ZOLK_TRY(db.execute(kInsertPrincipalChatId, *chat_id));
    return PrincipalChat{std::move(chat_id), "ready"};
}

// The welcome's own members of the new document, checked in the order that decides which refusal wins.
Result<void> apply_welcome_members(Json& document, Json const& stored, Json const& request)
{
    auto const stored_text = [&](std::string_view key, std::string_view fallback) {
        return json_string_member(stored, key).value_or(std::string(fallback));
    };
    ZOLK_TRY_ASSIGN(auto const raw_name,
                    text_field(request, "name", stored_text("name", onboarding_profile::kDefaultAssistantName)));
    ZOLK_TRY_ASSIGN(auto context, text_field(request, "context", stored_text("context", "")));
    auto const stored_stage = stored_text("stage", "context");
    ZOLK_TRY_ASSIGN(auto stage, text_field(request, "stage", stored_stage));

    auto const name = trim_unicode_white_space(raw_name);
    if (name.empty() || utf8_length(name) > kNameMaxChars || has_control_char(name))
        return std::unexpected(invalid_input("Elige un nombre de hasta 40 caracteres."));
    if (utf8_length(context) > kContextMaxChars || !is_one_of(stage, kWelcomeStages))
        return std::unexpected(invalid_input(kBadContextOrStage));
    // The name step cannot be skipped.
    if (stored_stage == "context" && stage == "complete")
        return std::unexpected(state_conflict("Conserva o elige tu contexto antes del nombre."));

    document["name"] = std::string(name);
    document["context"] = std::move(context);
    document["completed"] = stage == "complete";
    document["stage"] = std::move(stage);
    return {};
}

Result<void> apply_boolean_member(Json& document, Json const& request, std::string_view key,
                                  std::string_view message)
{
    auto const it = request.find(key);
    if (it == request.end())
        return {};
    if (!it->is_boolean())
        return std::unexpected(invalid_input(message));
    document[std::string(key)] = it->get<bool>();
    return {};
}

// A text member that must be one of a fixed list; answers the text when the member is present.
Result<std::optional<std::string>> listed_text_member(Json const& request, std::string_view key,
                                                      std::span<std::string_view const> allowed,
                                                      std::string_view message)
{
    auto const it = request.find(key);
    if (it == request.end())
        return std::optional<std::string>{};
    if (!it->is_string() || !is_one_of(it->get_ref<std::string const&>(), allowed))
        return std::unexpected(invalid_input(message));
    return std::optional<std::string>(it->get<std::string>());
}

// The optional interface settings, each only when the request carries it, in the order that decides which
// refusal wins.
Result<void> apply_interface_members(Json& document, Json const& request)
{
    if (auto const it = request.find("orb_color"); it != request.end()) {
        if (!it->is_string())
            return std::unexpected(invalid_input("Escribe un color HEX válido."));
        ZOLK_TRY_ASSIGN(document["orb_color"],
                        onboarding_profile::normalize_orb_color(it->get_ref<std::string const&>()));
    }
    ZOLK_TRY(apply_boolean_member(document, request, "notice_seen", "El ajuste de los avisos es sí o no."));
    ZOLK_TRY(apply_boolean_member(document, request, "live_answer", "El ajuste de la respuesta viva es sí o no."));
    ZOLK_TRY_ASSIGN(auto motion,
                    listed_text_member(request, "live_answer_motion", kLiveAnswerMotions,
                                       "La animación de la respuesta viva es basica, enfoque, descifrado o escaner."));
    if (motion)
        document["live_answer_motion"] = std::move(*motion);
    ZOLK_TRY_ASSIGN(auto offer,
                    listed_text_member(request, "live_answer_offer", kLiveAnswerOffers,
                                       "La sugerencia de la respuesta viva queda shown, closed, never o accepted."));
    // A person who said "never" is not offered the live answer again, whatever a later request says.
    if (offer && json_string_member(document, "live_answer_offer") != "never")
        document["live_answer_offer"] = std::move(*offer);
    ZOLK_TRY(apply_boolean_member(document, request, "agent_access",
                                  "El ajuste de los inicios de sesión es sí o no."));
    return {};
}

}  // namespace

Result<Json> read_personalization_on(sqlite::Database& db)
{
    ZOLK_TRY_ASSIGN(auto text, db.query_text(kSelectPersonalization));
    if (!text)
        return default_personalization();
    auto parsed = parse_json(*text);
    if (!parsed)
        return std::unexpected(stored_data_invalid(kRecordNeedsRecovery));
    return std::move(*parsed);
}

Result<Json> read_personalization(AppStore& store)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    return read_personalization_on(lock.db());
}

Result<Json> ensure_profile_identity(AppStore& store)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto& db = lock.db();
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));
    ZOLK_TRY_ASSIGN(auto profile_id, settle_profile_id(db));
    ZOLK_TRY_ASSIGN(auto principal, settle_principal_chat(store, db));
    ZOLK_TRY(transaction.commit());

    Json identity = Json::object();
    identity["profile_id"] = std::move(profile_id);
    identity["principal_chat_id"] = principal.id ? Json(std::move(*principal.id)) : Json(nullptr);
    identity["principal_chat_state"] = principal.state;
    return identity;
}

Result<Json> check_welcome_stage(AppStore& store, Json const& request)
{
    ZOLK_TRY_ASSIGN(auto personalization, read_personalization(store));
    if (!member_is_true(personalization, "completed"))
        return std::unexpected(state_conflict("Termina la bienvenida primero."));
    if (request.is_object()) {
        auto const it = request.find("stage");
        if (it != request.end() && !(it->is_string() && it->get_ref<std::string const&>() == "complete"))
            return std::unexpected(invalid_input("La bienvenida ya terminó."));
    }
    return update_profile_settings(store, request);
}

Result<Json> update_profile_settings(AppStore& store, Json const& request)
{
    ZOLK_TRY(check_request_fields(request, {"name", "context", "stage", "orb_color", "notice_seen", "agent_access",
                                            "live_answer", "live_answer_offer", "live_answer_motion"}));
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto& db = lock.db();
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));
    ZOLK_TRY_ASSIGN(auto const stored, read_personalization_on(db));
    // No writer stores anything but an object: any other value is a damaged record, kept for recovery rather
    // than overwritten.
    if (!stored.is_object())
        return std::unexpected(stored_data_invalid(kRecordNeedsRecovery));

    Json document = stored;
    ZOLK_TRY(apply_welcome_members(document, stored, request));
    ZOLK_TRY(apply_interface_members(document, request));
    ZOLK_TRY(write_personalization(db, document));
    ZOLK_TRY(transaction.commit());
    return document;
}

Result<Json> save_personalization(AppStore& store, Json const& request, bool account_connected)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto& db = lock.db();
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));
    ZOLK_TRY_ASSIGN(auto const stored, read_personalization_on(db));
    ZOLK_TRY_ASSIGN(auto document, onboarding_profile::apply_onboarding_step(stored, request, account_connected));
    ZOLK_TRY(write_personalization(db, document));
    ZOLK_TRY(transaction.commit());
    return document;
}

void read_principal_chat_id(AppStore& store, browser::PrincipalChatSlot& slot)
{
    std::optional<std::string> chat_id;
    if (auto identity = ensure_profile_identity(store))
        chat_id = json_string_member(*identity, "principal_chat_id");
    slot.set_browser_principal_chat(std::move(chat_id));
}

Result<std::int64_t> count_chats(sqlite::Database& db)
{
    ZOLK_TRY_ASSIGN(auto count, db.query_int64("SELECT COUNT(*) FROM desktop_chats"));
    return count.value_or(0);
}

Result<std::string> create_principal_chat(sqlite::Database& db, std::string_view name, double now_secs)
{
    std::string chat_id = new_uuid_v4();
    ZOLK_TRY(db.execute(kInsertPrincipalChat, chat_id, name, now_secs));
    ZOLK_TRY(db.execute(kInsertPrincipalChatId, chat_id));
    return chat_id;
}

}  // namespace zolk::app_store
