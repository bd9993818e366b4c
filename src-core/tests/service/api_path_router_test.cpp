#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "async/async_mutex.hpp"
#include "foundation/path_text.hpp"
#include "service/dispatch/api_path_router.hpp"
#include "service/dispatch/chat_action_frame.hpp"
#include "service/engine/engine_readiness.hpp"
#include "service/routes/route_match.hpp"
#include "service/routes/route_tables.hpp"
#include "service_fixture.hpp"
#include "update/update_gate.hpp"

namespace zolk::service {
namespace {

namespace asio = boost::asio;
using zolk::testing::is_error;
using zolk::testing::is_error_code;

constexpr auto kPatience = std::chrono::seconds(20);

CoreError const kNotAvailable = core_error("not_available", "Esta acción todavía no está implementada.", 503);
CoreError const kOutsideContract = core_error("invalid_input", "Campos fuera del contrato.", 400);
CoreError const kBadValue = core_error("invalid_input", std::string(kGenericErrorMessage), 409);
CoreError const kNoChat = core_error("not_found", "Este chat no existe.", 404);
CoreError const kUnknownAction = core_error("not_found", "Acción desconocida.", 404);
CoreError const kUnknownImport = core_error("not_found", "Ruta desconocida.", 404);
CoreError const kWelcomeFirst =
    core_error("import_onboarding_required", "Completa la bienvenida antes de importar.", 409);
CoreError const kApplying =
    core_error("update_applying", "Zolk está aplicando una actualización. Tu borrador se conserva.", 409);

CoreError consent(std::string_view sentence) { return core_error("consent_required", sentence, 403); }

std::string caller_name(CallerKind caller) { return caller == CallerKind::person ? "person" : "agent"; }

bool matches(Result<Json> const& answer, CoreError const& expected)
{
    return is_error(answer, expected.code, expected.status, expected.message);
}

class ApiPathRouter : public testing::OpenServiceFixture {
public:
    void SetUp() override
    {
        OpenServiceFixture::SetUp();
        exec("INSERT INTO desktop_chats(id,name,state,pinned,created_at,updated_at) VALUES('c1','Chat','ready',0,1,1)");
    }

    Result<Json> route(std::string_view path, Json const& body, CallerKind caller = CallerKind::person)
    {
        auto answer = asio::co_spawn(runtime->executor(), dispatch_api_route(*service, path, body, caller),
                                     asio::use_future);
        if (answer.wait_for(kPatience) != std::future_status::ready)
            throw std::runtime_error("the router did not answer");
        return answer.get();
    }

    void complete_welcome()
    {
        exec("INSERT OR REPLACE INTO desktop_profile(key,value) VALUES('personalization',?1)",
             std::string_view(R"({"completed":true,"name":"Zolk","stage":"complete"})"));
    }

    update::UpdateGate& gate() { return service->update_gate(); }
};

// Who may call a route, as the person-only tables of the routes state it.
enum class Rule { any, first, after_fields, chat_opened_by, scan_folder };

struct Row {
    std::string_view path;
    Rule rule;
    std::string_view sentence = {};
};

// Every route of the router with a concrete path; the chat actions act on chat "c1".
std::vector<Row> const& every_route()
{
    static std::vector<Row> const rows = {
        {"/api/v2/update/ready", Rule::any},
        {"/api/v2/imports/scan", Rule::scan_folder, "Solo la persona elige la carpeta que se importa."},
        {"/api/v2/imports/start", Rule::any},
        {"/api/v2/imports/cancel", Rule::any},
        {"/api/v2/imports/resume", Rule::any},
        {"/api/v2/imports/continue", Rule::after_fields, "Solo la persona elige dónde continúa un chat importado."},
        {"/api/v2/imports/rollback", Rule::after_fields, "Solo la persona deshace una importación."},
        {"/api/v2/style", Rule::first, "Solo la persona fija o deshace un rasgo de su asistente."},
        {"/api/v2/evolve", Rule::first, "Solo la persona cambia estos ajustes."},
        {"/api/v2/horario", Rule::first, "Solo la persona decide sobre Horario."},
        {"/api/v2/interfaz", Rule::first, "Solo la persona deshace o responde un cambio de la interfaz."},
        {"/api/v2/ui-usage", Rule::first, "Solo la interfaz cuenta su uso."},
        {"/api/v2/memory/user", Rule::first, "Solo la persona cambia su memoria desde Configuración."},
        {"/api/v2/diagnostics", Rule::first, "Solo la persona cambia estos ajustes."},
        {"/api/v2/memory/curated", Rule::first, "Solo la persona deshace un cambio de Memoria."},
        {"/api/v2/discreet-questions", Rule::first, "Solo la persona responde una pregunta."},
        {"/api/v2/decisions/d1", Rule::first, "Solo la persona resuelve las decisiones."},
        {"/api/v2/mcp", Rule::first, "Solo la persona puede cambiar los servidores MCP."},
        {"/api/v2/waits", Rule::first, "Solo la persona cancela esperas desde Zolk; el chat usa zolk_esperas."},
        {"/api/v2/routines", Rule::first,
         "Solo la persona cambia las rutinas desde Configuración; el chat usa zolk_rutinas."},
        {"/api/v2/webhooks", Rule::first,
         "Solo la persona cambia los webhooks desde Configuración; el chat usa zolk_webhooks."},
        {"/api/v2/boot/seen", Rule::any},
        {"/api/v2/attachments", Rule::any},
        {"/api/v2/user-skills", Rule::first, "Solo la persona puede cambiar las skills."},
        {"/api/v2/files/allow", Rule::after_fields, "Solo la persona permite una carpeta."},
        {"/api/v2/credentials", Rule::first, "Solo la persona cambia o ve sus accesos guardados."},
        {"/api/v2/update/defer", Rule::any},
        {"/api/v2/update/retry", Rule::any},
        {"/api/v2/update/apply", Rule::after_fields, "Solo la persona aplica una actualización."},
        {"/api/v2/update/when_idle", Rule::after_fields, "Solo la persona decide instalar la actualización."},
        {"/api/v2/update/open_installer", Rule::after_fields, "Solo la persona abre el instalador."},
        {"/api/v2/files/forget", Rule::after_fields, "Solo la persona quita una carpeta."},
        {"/api/v2/whats-new/seen", Rule::first, "Solo la persona cierra las novedades."},
        {"/api/v2/account/logout", Rule::after_fields, "Solo la persona cierra la sesión de su cuenta."},
        {"/api/v2/design-systems", Rule::first, "Solo la persona cambia la biblioteca de sistemas de diseño."},
        {"/api/v2/documents/open", Rule::after_fields, "Solo la persona abre así un archivo del chat."},
        {"/api/v2/documents/path", Rule::after_fields, "Solo la persona copia la ruta de un archivo."},
        {"/api/v2/documents/action", Rule::after_fields, "Solo la persona usa la barra del documento."},
        {"/api/v2/documents/preview", Rule::after_fields, "Solo la interfaz pide la vista de un archivo."},
        {"/api/v2/browser/import", Rule::after_fields, "Solo la persona importa de Chrome."},
        {"/api/v2/browser/external", Rule::after_fields, "Solo la interfaz abre los enlaces de otras apps."},
        {"/api/v2/browser/downloads", Rule::after_fields, "Solo la persona abre sus descargas."},
        {"/api/v2/browser/bookmarks", Rule::after_fields, "Solo la persona cambia sus favoritos."},
        {"/api/v2/attachments/quote", Rule::any},
        {"/api/v2/attachments/annotation", Rule::any},
        {"/api/v2/browser-dock/claim", Rule::any},
        {"/api/v2/interface/language", Rule::after_fields, "Solo la persona cambia el idioma de Zolk."},
        {"/api/v2/browser/extensions/act", Rule::after_fields, "Solo la persona maneja sus extensiones."},
        {"/api/v2/browser/extensions/open", Rule::after_fields,
         "Solo la persona puede abrir la carpeta de extensiones."},
        {"/api/v2/browser/extensions/store", Rule::after_fields, "Solo la persona añade extensiones."},
        {"/api/v2/login/cancel-uncertain", Rule::any},
        {"/api/v2/login/cancel", Rule::after_fields, "Solo la persona cancela la conexión de su cuenta."},
        {"/api/v2/login/pending", Rule::any},
        {"/api/v2/login", Rule::after_fields, "Solo la persona conecta su cuenta del motor."},
        {"/api/v2/profile", Rule::any},
        {"/api/v2/notifications", Rule::after_fields, "Solo la persona puede cambiar las notificaciones."},
        {"/api/v2/location", Rule::after_fields, "Solo la persona cambia la ubicación desde Configuración."},
        {"/api/v2/remote", Rule::after_fields, "Solo la persona puede cambiar el control remoto."},
        {"/api/v2/models", Rule::after_fields, "Solo la persona puede cambiar los modelos por defecto."},
        {"/api/v2/engine", Rule::after_fields, "Solo la persona puede cambiar el motor."},
        {"/api/v2/accounts", Rule::after_fields, "Solo la persona puede cambiar sus cuentas."},
        {"/api/v2/limit-wait", Rule::after_fields, "Solo la persona detiene una espera."},
        {"/api/v2/onboarding", Rule::first, "Solo la persona completa su bienvenida."},
        {"/api/v2/onboarding/intro", Rule::first, "Solo la interfaz arranca la presentación."},
        {"/api/v2/chats", Rule::chat_opened_by, "Solo la persona abre un chat propio en una sección."},
        {"/api/v2/sessions", Rule::any},
        {"/api/v2/skills/install", Rule::first, "Solo la persona instala una skill."},
        {"/api/v2/skills/disable", Rule::any},
        {"/api/v2/attachments/a1/remove", Rule::any},
        {"/api/v2/chats/c1/scheduled/t1", Rule::any},
        {"/api/v2/integrations/refresh", Rule::any},
        {"/api/v2/integrations/gmail/credentials", Rule::after_fields,
         "Solo la persona da los accesos de sus cuentas externas."},
        {"/api/v2/integrations/gmail/connect", Rule::after_fields, "Solo la persona conecta sus cuentas externas."},
        {"/api/v2/integrations/gmail/accounts/a1/rename", Rule::any},
        {"/api/v2/integrations/gmail/accounts/a1/complete", Rule::any},
        {"/api/v2/integrations/gmail/accounts/a1/revoke", Rule::after_fields,
         "Solo la persona revoca una cuenta externa."},
        {"/api/v2/integrations/gmail/accounts/a1/cancel", Rule::any},
        {"/api/v2/chats/c1/name", Rule::first, "Solo la persona cambia el nombre de un chat."},
        {"/api/v2/chats/c1/send", Rule::any},
        {"/api/v2/chats/c1/goal", Rule::any},
        {"/api/v2/chats/c1/model", Rule::any},
        {"/api/v2/chats/c1/pause", Rule::any},
        {"/api/v2/chats/c1/regent", Rule::any},
        {"/api/v2/chats/c1/resume", Rule::any},
        {"/api/v2/chats/c1/browser", Rule::first, "Solo la persona maneja el navegador como persona."},
        {"/api/v2/chats/c1/session", Rule::any},
        {"/api/v2/chats/c1/programs", Rule::after_fields, "Solo la persona usa este menú."},
        {"/api/v2/chats/c1/approval", Rule::after_fields, "Solo la persona responde una aprobación."},
        {"/api/v2/chats/c1/reconcile", Rule::any},
        {"/api/v2/chats/c1/interrupt", Rule::any},
        {"/api/v2/chats/c1/browser-dock", Rule::any},
        {"/api/v2/chats/c1/fresh-session", Rule::after_fields, "Solo la persona puede empezar una sesión limpia."},
        {"/api/v2/chats/c1/notice-interest", Rule::after_fields, "Solo la persona marca qué avisos le interesan."},
        {"/api/v2/chats/c1/browser-permissions", Rule::first, "Solo la persona decide los permisos del navegador."},
    };
    return rows;
}

// The handler of the route a concrete path reaches, when one is wired: such a route answers its own work for the
// person, which this table does not know.
bool has_handler(std::string_view path)
{
    auto const& tables = route_tables();
    auto const segments = split_request_path(path);
    if (auto const* route = tables.exact_route(path))
        return route->handler != nullptr;
    if (auto const* zone = tables.zone_beneath(path)) {
        auto const found = std::ranges::find(zone->routes, path, &ApiRoute::path);
        return found != zone->routes.end() && found->handler != nullptr;
    }
    for (auto const* route : tables.prefix_routes()) {
        if (beneath_prefix(route->path, path))
            return route->handler != nullptr;
    }
    for (auto const* route : tables.segment_routes()) {
        if (segments_fit(route->path, segments))
            return route->handler != nullptr;
    }
    if (segments.size() == 6) {
        if (auto const* action = tables.chat_action(segments[5]))
            return action->handler != nullptr;
    }
    return false;
}

TEST_F(ApiPathRouter, TheTableBelowNamesEveryRouteTheRouterKnows)
{
    std::set<std::string_view> paths;
    std::set<std::string_view> actions;
    for (auto const& row : every_route()) {
        paths.insert(row.path);
        auto const segments = split_request_path(row.path);
        if (segments.size() == 6 && segments[3] == "chats")
            actions.insert(segments[5]);
    }
    auto const named = [&](ApiRoute const& route) {
        switch (path_form(route.path)) {
        case PathForm::exact:
            return paths.contains(route.path);
        case PathForm::prefix:
            return std::ranges::any_of(paths, [&](std::string_view path) { return beneath_prefix(route.path, path); });
        case PathForm::segments:
            break;
        }
        return std::ranges::any_of(
            paths, [&](std::string_view path) { return segments_fit(route.path, split_request_path(path)); });
    };
    for (auto const& area : route_tables().areas()) {
        for (auto const& zone : area.zones) {
            for (auto const& route : zone.routes)
                EXPECT_TRUE(named(route)) << route.path;
        }
        // A route matched for the person only has its own test below.
        for (auto const& route : area.routes) {
            if (route.path_for == PathFor::everyone)
                EXPECT_TRUE(named(route)) << route.path;
        }
        for (auto const& action : area.chat_actions)
            EXPECT_TRUE(actions.contains(action.name)) << action.name;
    }
}

TEST_F(ApiPathRouter, EachRouteAppliesItsCallerRuleAndContractInItsOrderAndAnswersNotAvailableWithoutAHandler)
{
    complete_welcome();
    Json const good = Json::object();
    Json const foreign = {{"zz_foreign", 1}};
    Json const not_object = Json::array();
    for (auto const& row : every_route()) {
        bool const built = has_handler(row.path);
        for (auto const caller : {CallerKind::person, CallerKind::agent}) {
            bool const agent = caller == CallerKind::agent;
            for (auto const* body : {&good, &foreign, &not_object}) {
                SCOPED_TRACE(caller_name(caller) + " " + std::string(row.path) + " " + body->dump());
                bool const bad_body = body != &good;
                std::optional<CoreError> expected;
                switch (row.rule) {
                case Rule::any:
                case Rule::chat_opened_by:
                    break;
                case Rule::first:
                    if (agent)
                        expected = consent(row.sentence);
                    break;
                case Rule::after_fields:
                case Rule::scan_folder:
                    if (bad_body)
                        expected = kOutsideContract;
                    else if (agent && row.rule == Rule::after_fields)
                        expected = consent(row.sentence);
                    break;
                }
                auto const answer = route(row.path, *body, caller);
                if (expected) {
                    EXPECT_TRUE(matches(answer, *expected));
                } else if (!built) {
                    EXPECT_TRUE(matches(answer, kNotAvailable));
                }
            }
        }
    }
}

TEST_F(ApiPathRouter, RoutesWhoseRuleDependsOnTheBodyRefuseAnAgentOnlyForThatBody)
{
    complete_welcome();
    struct Case {
        std::string_view path;
        Json body;
        std::optional<std::string_view> refusal;  // for an agent; the person always passes
    } const cases[] = {
        {"/api/v2/chats", {{"opened_by", "person"}}, "Solo la persona abre un chat propio en una sección."},
        {"/api/v2/chats", {{"opened_by", nullptr}}, std::nullopt},
        {"/api/v2/chats", {{"name", "x"}}, std::nullopt},
        {"/api/v2/imports/scan", {{"source_path", "/home/p/.codex"}}, "Solo la persona elige la carpeta que se importa."},
        {"/api/v2/imports/scan", {{"source_path", 5}}, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body.dump());
        EXPECT_FALSE(is_error_code(route(c.path, c.body, CallerKind::person), "consent_required"));
        auto const agent = route(c.path, c.body, CallerKind::agent);
        if (c.refusal)
            EXPECT_TRUE(matches(agent, consent(*c.refusal)));
        else
            EXPECT_FALSE(is_error_code(agent, "consent_required"));
    }
}

TEST_F(ApiPathRouter, UpdateReadyIsServedWhileAnUpdateIsBeingAppliedAndEveryOtherPathIsRefusedFirst)
{
    *gate().applying.lock() = true;
    Json const body = Json::object();
    for (auto const caller : {CallerKind::person, CallerKind::agent}) {
        SCOPED_TRACE(caller_name(caller));
        EXPECT_TRUE(matches(route("/api/v2/update/ready", body, caller), kNotAvailable));
        for (auto const path : {"/api/v2/style", "/api/v2/notifications", "/api/v2/nada", "/api/v2/imports/zz",
                                "/api/v2/chats/missing/send", "/api/v2/update/ready/"}) {
            SCOPED_TRACE(path);
            EXPECT_TRUE(matches(route(path, Json::array(), caller), kApplying));
        }
    }
    EXPECT_EQ(update::update_gate_change_count(gate()), 0u);
    *gate().applying.lock() = false;
    auto const before = update::update_gate_change_count(gate());
    (void)route("/api/v2/nada", body);
    (void)route("/api/v2/update/ready", body);
    EXPECT_EQ(update::update_gate_change_count(gate()) - before, 1u) << "every path but the ready signal is a change";
}

TEST_F(ApiPathRouter, PathsAreComparedByteForByteSoOtherSpellingsAreUnknown)
{
    Json const body = Json::object();
    for (auto const caller : {CallerKind::person, CallerKind::agent}) {
        for (auto const path : {"/api/v2/chats/", "/API/v2/chats", "/api/v2/Style", "/api/v2/style/",
                                "/api/v2/style?x=1", "/api/v2/nothing", "api/v2/style", "", "/api/v2/chats/c1",
                                "/api/v2/chats/c1/send/x", "/api/v2/a/b/c", "/api/v2/integrations/refresh/",
                                "/api/v2/integrations/gmail/connect/x", "/api/v2/integrations/gmail/accounts/a1/delete",
                                "/api/v2/decisions", "/api/v2/imports"}) {
            SCOPED_TRACE(caller_name(caller) + " " + path);
            EXPECT_TRUE(matches(route(path, body, caller), kNotAvailable));
        }
    }
}

TEST_F(ApiPathRouter, ImportPathsWaitForTheWelcomeAndThenKnowOnlyTheirSixTails)
{
    Json const body = Json::object();
    for (auto const caller : {CallerKind::person, CallerKind::agent}) {
        for (auto const path : {"/api/v2/imports/scan", "/api/v2/imports/zz", "/api/v2/imports/", "/api/v2/imports/x/"})
            EXPECT_TRUE(matches(route(path, body, caller), kWelcomeFirst)) << path;
    }
    // A welcome on its way is not a completed one.
    exec("INSERT OR REPLACE INTO desktop_profile(key,value) VALUES('personalization',?1)",
         std::string_view(R"({"completed":"true","stage":"complete"})"));
    EXPECT_TRUE(matches(route("/api/v2/imports/scan", body), kWelcomeFirst));
    complete_welcome();
    for (auto const caller : {CallerKind::person, CallerKind::agent}) {
        for (auto const path : {"/api/v2/imports/zz", "/api/v2/imports/", "/api/v2/imports/scan/",
                                "/api/v2/imports/Scan"})
            EXPECT_TRUE(matches(route(path, body, caller), kUnknownImport)) << path;
        EXPECT_TRUE(matches(route("/api/v2/imports/cancel", body, caller), kNotAvailable));
    }
}

TEST_F(ApiPathRouter, ADecisionIdIsOneTo120BytesWithoutASlashAndTheAgentIsRefusedBeforeTheIdIsRead)
{
    Json const body = Json::object();
    std::string const prefix = "/api/v2/decisions/";
    struct Case {
        std::string path;
        CoreError for_person;
    } const cases[] = {
        {prefix, kBadValue},
        {prefix + "d", kNotAvailable},
        {prefix + std::string(120, 'x'), kNotAvailable},
        {prefix + std::string(121, 'x'), kBadValue},
        {prefix + "a/b", kBadValue},
        {prefix + "failure:a", kNotAvailable},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_TRUE(matches(route(c.path, body, CallerKind::person), c.for_person));
        EXPECT_TRUE(matches(route(c.path, Json::array(), CallerKind::agent),
                            consent("Solo la persona resuelve las decisiones.")));
    }
}

TEST_F(ApiPathRouter, ArtifactsAreThePersonsAndAnUnknownChatActionForAnAgent)
{
    Json const body = {{"turn_id", "t1"}};
    // The person's request does not read the chat first.
    EXPECT_TRUE(matches(route("/api/v2/chats/c1/artifacts", body, CallerKind::person), kNotAvailable));
    EXPECT_TRUE(matches(route("/api/v2/chats/missing/artifacts", body, CallerKind::person), kNotAvailable));
    EXPECT_TRUE(matches(route("/api/v2/chats/c1/artifacts", body, CallerKind::agent), kUnknownAction));
    EXPECT_TRUE(matches(route("/api/v2/chats/missing/artifacts", body, CallerKind::agent), kNoChat));
}

TEST_F(ApiPathRouter, TheChatIsReadBeforeItsActionIsLookedAt)
{
    Json const body = Json::object();
    for (auto const caller : {CallerKind::person, CallerKind::agent}) {
        SCOPED_TRACE(caller_name(caller));
        for (auto const action : {"nonsense", "Send", "sendx", "sen", "browser-permissionsx", ""}) {
            auto const known = "/api/v2/chats/c1/" + std::string(action);
            auto const missing = "/api/v2/chats/missing/" + std::string(action);
            EXPECT_TRUE(matches(route(known, body, caller), kUnknownAction)) << known;
            EXPECT_TRUE(matches(route(missing, body, caller), kNoChat)) << missing;
        }
        // A person-only action on a missing chat answers the chat's absence, not the refusal.
        EXPECT_TRUE(matches(route("/api/v2/chats/missing/name", body, caller), kNoChat));
        EXPECT_TRUE(matches(route("/api/v2/chats//send", body, caller), kNoChat));
    }
}

TEST_F(ApiPathRouter, SegmentFormsCompareOnlyTheirNamedPieces)
{
    struct Case {
        std::string_view path;
        std::string_view form;
        bool fits;
    } const cases[] = {
        {"/api/v2/attachments/a1/remove", "{}/{}/{}/attachments/{attachment_id}/remove", true},
        {"/x/y/attachments/a1/remove", "{}/{}/{}/attachments/{attachment_id}/remove", true},
        {"/api/v2/attachments/a1/remove/", "{}/{}/{}/attachments/{attachment_id}/remove", false},
        {"/api/v2/chats/c1/scheduled/t1", "{}/{}/{}/chats/{chat_id}/scheduled/{task_id}", true},
        {"/api/v2/chats/c1/scheduled", "{}/{}/{}/chats/{chat_id}/scheduled/{task_id}", false},
        {"x/api/v2/integrations/g/connect", "{}/api/v2/integrations/{integration_id}/connect", true},
        {"/api/v3/integrations/g/connect", "{}/api/v2/integrations/{integration_id}/connect", false},
        {"/api/v2/integrations/g/connect/x", "{}/api/v2/integrations/{integration_id}/connect", false},
        {"/api/v2/chats/c1/artifacts", "/api/v2/chats/{chat_id}/artifacts", true},
        {"x/api/v2/chats/c1/artifacts", "/api/v2/chats/{chat_id}/artifacts", false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(segments_fit(c.form, split_request_path(c.path)), c.fits) << c.path << " " << c.form;
    EXPECT_TRUE(is_chat_action_path(split_request_path("/api/v2/chats/c1/send")));
    EXPECT_FALSE(is_chat_action_path(split_request_path("x/api/v2/chats/c1/send")));
    EXPECT_FALSE(is_chat_action_path(split_request_path("/api/v2/chats/c1/send/")));
}

TEST_F(ApiPathRouter, TheReadinessCacheIsEmptiedOnlyAfterASuccessAndOnlyOnceItsLockIsFree)
{
    auto& readiness = service->readiness();
    auto const fill = [&] { readiness.cached = CachedEngineState{.stored_at_ms = 1, .summary = {{"state", "connected"}}}; };
    auto const reset = [&](Result<Json> answer) {
        return asio::co_spawn(runtime->executor(), answer_after_readiness_reset(*service, std::move(answer)),
                              asio::use_future);
    };

    fill();
    auto failed = reset(std::unexpected(core_error("account_busy", kGenericErrorMessage, 409)));
    ASSERT_EQ(failed.wait_for(kPatience), std::future_status::ready);
    EXPECT_TRUE(is_error(failed.get(), "account_busy", 409, kGenericErrorMessage));
    EXPECT_TRUE(readiness.cached.stored_at_ms.has_value()) << "a failure leaves the cache as it was";

    auto held = readiness.engine_state_cache.try_lock();
    ASSERT_TRUE(held);
    auto succeeded = reset(Json{{"ok", true}});
    EXPECT_NE(succeeded.wait_for(std::chrono::milliseconds(50)), std::future_status::ready)
        << "the answer waits for the cache's lock";
    EXPECT_TRUE(readiness.cached.stored_at_ms.has_value());
    held.reset();
    ASSERT_EQ(succeeded.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(*succeeded.get(), (Json{{"ok", true}}));
    auto relocked = readiness.engine_state_cache.try_lock();
    ASSERT_TRUE(relocked);
    EXPECT_FALSE(readiness.cached.stored_at_ms.has_value());
}

TEST_F(ApiPathRouter, TheSmallAnswersAreOkAndSeen)
{
    EXPECT_EQ(ok_answer(), (Json{{"ok", true}}));
    EXPECT_EQ(seen_answer(), (Json{{"seen", true}}));
}

}  // namespace
}  // namespace zolk::service
