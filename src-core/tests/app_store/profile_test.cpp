#include <gtest/gtest.h>

#include "app_store/profile.hpp"
#include "browser/principal_chat.hpp"
#include "foundation/uuid.hpp"
#include "store_fixture.hpp"

namespace zolk::app_store {
namespace {

using zolk::testing::is_error;

constexpr std::string_view kChatA = "0a1b2c3d-4e5f-4a6b-8c7d-0e1f2a3b4c5d";
constexpr std::string_view kChatB = "1b2c3d4e-5f6a-4b7c-9d8e-1f2a3b4c5d6e";
constexpr std::string_view kUnreadable = "El registro guardado requiere recuperación; no se sobrescribirá.";

struct Profile : testing::StoreFixture {
    void set_profile(std::string_view key, std::string_view value)
    {
        exec("INSERT OR REPLACE INTO desktop_profile(key,value) VALUES('" + std::string(key) + "','" +
             std::string(value) + "')");
    }
    void pin(std::string_view chat) { exec("UPDATE desktop_chats SET pinned=1 WHERE id='" + std::string(chat) + "'"); }
    std::string profile_rows() { return rows("SELECT key,value FROM desktop_profile ORDER BY key"); }
    std::string personalization() { return rows("SELECT value FROM desktop_profile WHERE key='personalization'"); }
};

TEST_F(Profile, AwaitsOnboardingThenCreatesThePrincipalChatOnce)
{
    auto first = ZOLK_ASSERT_OK(ensure_profile_identity(*store));
    auto const profile_id = first["profile_id"].get<std::string>();
    EXPECT_TRUE(is_uuid_text(profile_id));
    EXPECT_EQ(compact_json(first), R"({"principal_chat_id":null,"principal_chat_state":"awaiting_onboarding",)"
                                   R"("profile_id":")" + profile_id + R"("})");
    EXPECT_EQ(profile_rows(), R"([{"key":"profile_id","value":")" + profile_id + R"("}])");

    set_profile("personalization", R"({"completed":true,"name":"Ada"})");
    auto ready = ZOLK_ASSERT_OK(ensure_profile_identity(*store));
    EXPECT_EQ(ready["profile_id"], profile_id);
    EXPECT_EQ(ready["principal_chat_state"], "ready");
    auto const chat_id = ready["principal_chat_id"].get<std::string>();
    EXPECT_EQ(rows("SELECT id,name,pinned,project_id,state,created_at,updated_at FROM desktop_chats"),
              R"([{"created_at":1700000000.0,"id":")" + chat_id +
                  R"(","name":"Ada","pinned":true,"project_id":null,"state":"ready","updated_at":1700000000.0}])");

    auto again = ZOLK_ASSERT_OK(ensure_profile_identity(*store));
    EXPECT_TRUE(json_strict_equal(again, ready));
    EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM desktop_chats"), R"([{"n":1}])");
}

TEST_F(Profile, AdoptsOnlyTheSinglePinnedChatWithoutProject)
{
    struct Case {
        char const* name;
        void (*arrange)(Profile&);
        char const* state;
        bool adopts_a;
    };
    Case const cases[] = {
        {"one pinned", [](Profile& f) { f.add_chat(kChatA); f.pin(kChatA); f.add_chat(kChatB); }, "ready", true},
        {"two pinned", [](Profile& f) { f.add_chat(kChatA); f.pin(kChatA); f.add_chat(kChatB); f.pin(kChatB); },
         "needs_review", false},
        {"none pinned", [](Profile& f) { f.add_chat(kChatA); }, "needs_review", false},
        {"pinned in a project", [](Profile& f) { f.add_chat(kChatA, "ready", kChatB); f.pin(kChatA); },
         "needs_review", false},
        // Chats exist: a completed onboarding does not create another chat beside them.
        {"completed with chats",
         [](Profile& f) { f.add_chat(kChatA); f.set_profile("personalization", R"({"completed":true})"); },
         "needs_review", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM desktop_chats; DELETE FROM desktop_profile;");
        c.arrange(*this);
        auto identity = ZOLK_ASSERT_OK(ensure_profile_identity(*store));
        EXPECT_EQ(identity["principal_chat_state"], c.state);
        auto const stored = rows("SELECT value FROM desktop_profile WHERE key='principal_chat_id'");
        if (c.adopts_a) {
            EXPECT_EQ(identity["principal_chat_id"], kChatA);
            EXPECT_EQ(stored, R"([{"value":")" + std::string(kChatA) + R"("}])");
        } else {
            EXPECT_TRUE(identity["principal_chat_id"].is_null());
            EXPECT_EQ(stored, "[]");
        }
    }
}

TEST_F(Profile, StoredIdentityThatNoLongerFitsIsReportedNeverRepaired)
{
    auto const unavailable = "El chat principal guardado requiere recuperación; no se elegirá otro.";
    struct Case {
        char const* profile_id;
        char const* principal_chat_id;  // empty: none stored
        char const* personalization;    // empty: none stored
        char const* code;
        std::uint16_t status;
        char const* message;
    };
    Case const cases[] = {
        {"nope", "", "", "stored_data_invalid", 500, "La identidad del perfil requiere recuperación."},
        {"", "nope", "", "stored_data_invalid", 500, "La identidad del chat principal requiere recuperación."},
        // The chat is gone; the pinned chat B beside it is not chosen in its place.
        {"", "9f8e7d6c-5b4a-4c3d-8e2f-1a0b9c8d7e6f", "", "principal_chat_unavailable", 409, unavailable},
        {"", kChatB.data(), "", "principal_chat_unavailable", 409, unavailable},  // B has a project
        {"", "", "{", "stored_data_invalid", 500, kUnreadable.data()},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.message);
        exec("DELETE FROM desktop_chats; DELETE FROM desktop_profile;");
        if (*c.profile_id)
            set_profile("profile_id", c.profile_id);
        if (*c.principal_chat_id) {
            set_profile("principal_chat_id", c.principal_chat_id);
            add_chat(kChatA);
            pin(kChatA);
            add_chat(kChatB, "ready", kChatA);
        }
        if (*c.personalization)
            set_profile("personalization", c.personalization);
        auto const before = profile_rows();
        for (int call = 0; call < 2; ++call)
            EXPECT_TRUE(is_error(ensure_profile_identity(*store), c.code, c.status, c.message));
        EXPECT_EQ(profile_rows(), before);  // not even a new profile id stays
    }
}

TEST_F(Profile, ReadsTheDefaultOrWhateverJsonIsStored)
{
    EXPECT_EQ(compact_json(ZOLK_ASSERT_OK(read_personalization(*store))),
              R"({"completed":false,"context":"","name":"Zolk","stage":"context"})");
    set_profile("personalization", "[1,\"x\"]");
    EXPECT_EQ(compact_json(ZOLK_ASSERT_OK(read_personalization(*store))), R"([1,"x"])");
    set_profile("personalization", "{\"name\":");
    EXPECT_TRUE(is_error(read_personalization(*store), "stored_data_invalid", 500, kUnreadable));
}

struct ProfileSettings : Profile {
    ProfileSettings()
    {
        set_profile("personalization", R"({"completed":true,"context":"yo","extra":[1],"live_answer_offer":"never",)"
                                       R"("name":"Ada","stage":"complete"})");
    }
};

TEST_F(ProfileSettings, RefusalsWriteNothing)
{
    auto const name_message = "Elige un nombre de hasta 40 caracteres.";
    auto const context_message = "El contexto o su paso no es válido.";
    struct Case {
        std::string request;
        char const* code;
        char const* message;
    };
    Case const cases[] = {
        {R"({"stage":"context"})", "invalid_input", "La bienvenida ya terminó."},
        {R"({"stage":null})", "invalid_input", "La bienvenida ya terminó."},
        {R"([])", "invalid_input", "La solicitud debe ser un objeto."},
        {R"({"theme":"dark"})", "invalid_input", "Hay campos fuera del contrato."},
        {R"({"name":5})", "invalid_input", "El texto de la solicitud no es válido."},
        {R"({"name":" \t "})", "invalid_input", name_message},
        {R"({"name":")" + std::string(41, 'n') + R"("})", "invalid_input", name_message},
        {R"({"name":"a\u0007b"})", "invalid_input", name_message},
        {R"({"name":"a\u0085b"})", "invalid_input", name_message},
        {R"({"context":")" + std::string(6001, 'c') + R"("})", "invalid_input", context_message},
        {R"({"orb_color":5})", "invalid_input", "Escribe un color HEX válido."},
        {R"({"orb_color":"#abcd"})", "invalid_input", "Escribe un color HEX válido."},
        {R"({"notice_seen":"yes"})", "invalid_input", "El ajuste de los avisos es sí o no."},
        {R"({"live_answer":1})", "invalid_input", "El ajuste de la respuesta viva es sí o no."},
        {R"({"live_answer_motion":"Basica"})", "invalid_input",
         "La animación de la respuesta viva es basica, enfoque, descifrado o escaner."},
        {R"({"live_answer_offer":"hidden"})", "invalid_input",
         "La sugerencia de la respuesta viva queda shown, closed, never o accepted."},
        {R"({"agent_access":null})", "invalid_input", "El ajuste de los inicios de sesión es sí o no."},
        // The first failing check wins.
        {R"({"agent_access":0,"name":"","orb_color":"x"})", "invalid_input", name_message},
        {R"({"agent_access":0,"orb_color":"x"})", "invalid_input", "Escribe un color HEX válido."},
    };
    auto const before = profile_rows();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_TRUE(is_error(check_welcome_stage(*store, Json::parse(c.request)), c.code, 400, c.message));
    }
    EXPECT_EQ(profile_rows(), before);
}

TEST_F(ProfileSettings, AppliesMembersKeepsTheRestAndNeverRevivesTheOffer)
{
    std::string const name(40, 'x');
    auto saved = ZOLK_ASSERT_OK(check_welcome_stage(
        *store, Json::parse(R"({"name":"  )" + name + R"( ","orb_color":" #abc","live_answer_offer":"shown",)"
                            R"("live_answer_motion":"escaner","notice_seen":false,"agent_access":true,)"
                            R"("live_answer":true,"stage":"complete"})")));
    std::string const expected = R"({"agent_access":true,"completed":true,"context":"yo","extra":[1],)"
                                 R"("live_answer":true,"live_answer_motion":"escaner","live_answer_offer":"never",)"
                                 R"("name":")" + name + R"(","notice_seen":false,"orb_color":"#AABBCC",)"
                                 R"("stage":"complete"})";
    EXPECT_EQ(compact_json(saved), expected);
    Json stored_text = Json::array({Json::object({{"value", expected}})});
    EXPECT_EQ(personalization(), compact_json(stored_text));

    // The context is the person's own words: kept with its spaces.
    auto context = ZOLK_ASSERT_OK(check_welcome_stage(*store, Json::parse(R"({"context":"  hola  "})")));
    EXPECT_EQ(context["context"], "  hola  ");
    EXPECT_EQ(context["live_answer_offer"], "never");
}

TEST_F(Profile, WelcomeStageRules)
{
    struct Case {
        char const* stored;   // personalization; empty: none stored
        char const* request;
        char const* code;     // empty: success
        char const* message;  // on success: the stored document
    };
    Case const cases[] = {
        // Not completed: the settings wait for the welcome, whatever the request.
        {"", R"({"stage":"complete"})", "state_conflict", "Termina la bienvenida primero."},
        {R"({"completed":"true"})", R"({})", "state_conflict", "Termina la bienvenida primero."},
        // Completed, with a stage of another list stored: no stage in the request keeps it and is refused.
        {R"({"completed":true,"stage":"connectors"})", R"({})", "invalid_input", "El contexto o su paso no es válido."},
        {R"({"completed":true,"stage":"context"})", R"({"stage":"complete"})", "state_conflict",
         "Conserva o elige tu contexto antes del nombre."},
        {R"({"completed":true,"stage":"name","z":1})", R"({"stage":"complete"})", "",
         R"({"completed":true,"context":"","name":"Zolk","stage":"complete","z":1})"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.stored);
        exec("DELETE FROM desktop_profile");
        if (*c.stored)
            set_profile("personalization", c.stored);
        auto const before = profile_rows();
        auto result = check_welcome_stage(*store, Json::parse(c.request));
        if (*c.code) {
            EXPECT_TRUE(is_error(result, c.code, std::string_view(c.code) == "state_conflict" ? 409 : 400, c.message));
            EXPECT_EQ(profile_rows(), before);
        } else {
            EXPECT_EQ(compact_json(ZOLK_ASSERT_OK(std::move(result))), c.message);
        }
    }
}

TEST_F(Profile, SettingsFollowTheWelcomeStagesAndRefuseADamagedRecord)
{
    // From the default document, the name step; "completed" follows the stage.
    auto named = ZOLK_ASSERT_OK(update_profile_settings(*store, Json::parse(R"({"stage":"name","name":" Ada "})")));
    EXPECT_EQ(compact_json(named), R"({"completed":false,"context":"","name":"Ada","stage":"name"})");
    auto done = ZOLK_ASSERT_OK(update_profile_settings(*store, Json::parse(R"({"stage":"complete"})")));
    EXPECT_EQ(done["completed"], true);

    for (auto const* damaged : {"[1]", "\"text\"", "{"}) {
        SCOPED_TRACE(damaged);
        set_profile("personalization", damaged);
        EXPECT_TRUE(is_error(update_profile_settings(*store, Json::parse(R"({"name":"Eva"})")), "stored_data_invalid",
                             500, kUnreadable));
        EXPECT_EQ(personalization(), compact_json(Json::array({Json::object({{"value", damaged}})})));
    }
}

TEST_F(Profile, OnboardingStepIsStoredOnlyWhenItApplies)
{
    EXPECT_TRUE(is_error(save_personalization(*store, Json::parse(R"({"stage":"assistant"})"), true),
                         "onboarding_conflict", 409, "Conserva el orden del onboarding antes de avanzar."));
    EXPECT_EQ(personalization(), "[]");

    auto step = ZOLK_ASSERT_OK(save_personalization(*store, Json::parse(R"({"stage":"connect","user_name":"Ana"})"),
                                                    false));
    EXPECT_EQ(step["stage"], "connect");
    auto const stored = compact_json(Json::array({Json::object({{"value", compact_json(step)}})}));
    EXPECT_EQ(personalization(), stored);

    EXPECT_TRUE(is_error(save_personalization(*store, Json::parse(R"({"stage":"assistant"})"), false),
                         "auth_required", 409, "Conecta tu cuenta propia antes de enviar."));
    EXPECT_EQ(personalization(), stored);
}

TEST_F(Profile, BrowserCopyFollowsThePrincipalChatAndClearsOnFailure)
{
    browser::PrincipalChatSlot slot;
    slot.set_browser_principal_chat(std::string(kChatB));
    read_principal_chat_id(*store, slot);  // awaiting onboarding: no principal chat
    EXPECT_FALSE(slot.is_principal_chat(kChatB));

    add_chat(kChatA);
    pin(kChatA);
    read_principal_chat_id(*store, slot);
    EXPECT_TRUE(slot.is_principal_chat(kChatA));

    exec("DELETE FROM desktop_chats");
    read_principal_chat_id(*store, slot);  // principal_chat_unavailable
    EXPECT_FALSE(slot.is_principal_chat(kChatA));
}

}  // namespace
}  // namespace zolk::app_store
