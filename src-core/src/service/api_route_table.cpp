#include "service/api_route_table.hpp"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "service/account_routes.hpp"
#include "service/chat_collection_routes.hpp"
#include "service/chat_rename_move_routes.hpp"
#include "service/chat_send_route.hpp"
#include "service/chat_turn_routes.hpp"
#include "service/engine_routes.hpp"

namespace zolk::service {
namespace {

using Keys = std::initializer_list<std::string_view>;

RouteRules any() { return {}; }

RouteRules first(std::string_view refusal)
{
    return RouteRules{.caller = CallerRule::person_first, .refusal = refusal};
}

RouteRules after_fields(std::string_view refusal, Keys keys)
{
    return RouteRules{.caller = CallerRule::person_after_fields,
                      .refusal = refusal,
                      .contract = std::vector<std::string_view>(keys)};
}

RouteRules hook(std::string_view refusal, PersonOnlyWhen when, std::optional<std::vector<std::string_view>> keys)
{
    return RouteRules{.caller = CallerRule::hook,
                      .refusal = refusal,
                      .contract = std::move(keys),
                      .person_only_when = when};
}

// A new chat may name who opened it only when the person asks.
bool opened_by_given(RouteRequest const& request)
{
    if (!request.body.is_object())
        return false;
    auto const found = request.body.find("opened_by");
    return found != request.body.end() && !found->is_null();
}

// A scan of a folder the caller names is the person's; a scan of the default folder is anyone's.
bool scan_names_a_folder(RouteRequest const& request)
{
    auto const found = request.body.find("source_path");  // the contract has made sure the body is an object
    return found != request.body.end() && found->is_string();
}

std::vector<ApiRoute> build_import_routes()
{
    namespace only = person_only;
    return {
        {"/api/v2/imports/scan", hook(only::kImportScanFolder, scan_names_a_folder,
                                      std::vector<std::string_view>{"source_path"})},
        {"/api/v2/imports/start", any()},
        {"/api/v2/imports/cancel", any()},
        {"/api/v2/imports/resume", any()},
        {"/api/v2/imports/continue", after_fields(only::kImportContinue, {"chat_id", "cwd"})},
        {"/api/v2/imports/rollback", after_fields(only::kImportRollback, {"job_id"})},
    };
}

std::vector<ApiRoute> build_first_exact_routes()
{
    return {
        {"/api/v2/style", first("Solo la persona fija o deshace un rasgo de su asistente.")},
        {"/api/v2/evolve", first("Solo la persona cambia estos ajustes.")},
        {"/api/v2/horario", first("Solo la persona decide sobre Horario.")},
        {"/api/v2/interfaz", first("Solo la persona deshace o responde un cambio de la interfaz.")},
        {"/api/v2/ui-usage", first("Solo la interfaz cuenta su uso.")},
        {"/api/v2/memory/user", first("Solo la persona cambia su memoria desde Configuración.")},
        {"/api/v2/diagnostics", first("Solo la persona cambia estos ajustes.")},
        {"/api/v2/memory/curated", first("Solo la persona deshace un cambio de Memoria.")},
        {"/api/v2/discreet-questions", first("Solo la persona responde una pregunta.")},
    };
}

std::vector<ApiRoute> build_second_exact_routes()
{
    namespace only = person_only;
    return {
        {"/api/v2/mcp", first("Solo la persona puede cambiar los servidores MCP.")},
        {"/api/v2/waits", first("Solo la persona cancela esperas desde Zolk; el chat usa zolk_esperas.")},
        {"/api/v2/routines",
         first("Solo la persona cambia las rutinas desde Configuración; el chat usa zolk_rutinas.")},
        {"/api/v2/webhooks",
         first("Solo la persona cambia los webhooks desde Configuración; el chat usa zolk_webhooks.")},
        {"/api/v2/boot/seen", any()},
        {"/api/v2/attachments", any()},
        {"/api/v2/user-skills", first("Solo la persona puede cambiar las skills.")},
        {"/api/v2/files/allow", after_fields("Solo la persona permite una carpeta.", {"chat_id", "id"})},
        {"/api/v2/credentials", first("Solo la persona cambia o ve sus accesos guardados.")},
        {"/api/v2/update/defer", any()},
        {"/api/v2/update/retry", any()},
        {"/api/v2/update/apply", after_fields(only::kUpdateApply, {})},
        {"/api/v2/files/forget", after_fields("Solo la persona quita una carpeta.", {"folder"})},
        {"/api/v2/whats-new/seen", first("Solo la persona cierra las novedades.")},
        {"/api/v2/account/logout", after_fields(only::kLogout, {}), account_logout_route},
        {"/api/v2/design-systems", first("Solo la persona cambia la biblioteca de sistemas de diseño.")},
        {"/api/v2/documents/open",
         after_fields("Solo la persona abre así un archivo del chat.", {"chat_id", "path", "id"})},
        {"/api/v2/documents/path", after_fields("Solo la persona copia la ruta de un archivo.", {"chat_id", "id"})},
        {"/api/v2/browser/import",
         after_fields("Solo la persona importa de Chrome.", {"profile", "bookmarks", "history", "search", "home"})},
        {"/api/v2/update/when_idle", after_fields(only::kUpdateWhenIdle, {})},
        {"/api/v2/documents/action",
         after_fields("Solo la persona usa la barra del documento.", {"tab_id", "chat_id", "id", "action"})},
        {"/api/v2/browser/external", after_fields("Solo la interfaz abre los enlaces de otras apps.", {})},
        {"/api/v2/attachments/quote", any()},
        {"/api/v2/browser/downloads",
         after_fields("Solo la persona abre sus descargas.", {"chat_id", "id", "action"})},
        {"/api/v2/documents/preview",
         after_fields("Solo la interfaz pide la vista de un archivo.", {"chat_id", "id"})},
        {"/api/v2/browser/bookmarks",
         after_fields("Solo la persona cambia sus favoritos.",
                      {"action", "url", "title", "parent", "index", "id", "items", "always_show_bar"})},
        {"/api/v2/browser-dock/claim", any()},
        {"/api/v2/interface/language",
         after_fields("Solo la persona cambia el idioma de Zolk.", {"choice", "language"})},
        {"/api/v2/update/open_installer", after_fields(only::kUpdateOpenInstaller, {})},
        {"/api/v2/attachments/annotation", any()},
        {"/api/v2/browser/extensions/act",
         after_fields("Solo la persona maneja sus extensiones.", {"action", "folder", "rect", "tab_url", "tab_id"})},
        {"/api/v2/login/cancel-uncertain", any(), login_cancel_uncertain_route},
        {"/api/v2/notifications",
         after_fields("Solo la persona puede cambiar las notificaciones.", {"windows", "idle_minutes"})},
        {"/api/v2/location",
         after_fields("Solo la persona cambia la ubicación desde Configuración.",
                      {"action", "receive", "exact", "places_in_encargos", "retention_days", "geocoder", "id",
                       "name", "where", "radius_m", "home"})},
        {"/api/v2/models",
         after_fields("Solo la persona puede cambiar los modelos por defecto.", {"role", "model", "effort"}),
         models_route},
        {"/api/v2/remote",
         after_fields("Solo la persona puede cambiar el control remoto.", {"action", "device", "show"})},
        {"/api/v2/engine",
         after_fields("Solo la persona puede cambiar el motor.", {"engine", "auxiliary_model", "action", "code", "wait"}),
         engine_route},
        {"/api/v2/limit-wait", after_fields("Solo la persona detiene una espera.", {"chat_id", "action"})},
        {"/api/v2/browser/extensions/open", after_fields("Solo la persona puede abrir la carpeta de extensiones.", {})},
        {"/api/v2/browser/extensions/store", after_fields("Solo la persona añade extensiones.", {"action", "id"})},
        {"/api/v2/accounts",
         after_fields("Solo la persona puede cambiar sus cuentas.",
                      {"action", "engine", "id", "code", "on", "method", "key"}),
         accounts_route},
        {"/api/v2/login", after_fields(only::kLogin, {"consent"}), login_route},
        {"/api/v2/login/cancel", after_fields(only::kLoginCancel, {"login_id"}), login_cancel_route},
        {"/api/v2/login/pending", any(), login_pending_route},
        {"/api/v2/profile", any(), profile_route},
        {"/api/v2/onboarding", first(only::kOnboarding)},
        {"/api/v2/onboarding/intro", first("Solo la interfaz arranca la presentación.")},
        {"/api/v2/chats", hook("Solo la persona abre un chat propio en una sección.", opened_by_given, std::nullopt),
         create_chat_route},
        {"/api/v2/sessions", any(), sections_route},
        {"/api/v2/skills/install", first(only::kSkillInstall)},
        {"/api/v2/skills/disable", any()},
    };
}

// The first piece of the attachment and scheduled-task forms is not compared, nor are the two after it: only
// their fixed words and their number of pieces tell them. The integration forms compare "api", "v2" and
// "integrations" after a first piece of any text.
std::vector<ApiRoute> build_segment_routes()
{
    namespace only = person_only;
    return {
        {"{}/{}/{}/attachments/{attachment_id}/remove", any()},
        {"{}/{}/{}/chats/{chat_id}/scheduled/{task_id}", any()},
        {"/api/v2/integrations/refresh", any()},
        {"{}/api/v2/integrations/{integration_id}/credentials",
         after_fields(only::kIntegrationCredentials, {"mode", "fields", "form_id"})},
        {"{}/api/v2/integrations/{integration_id}/connect", after_fields(only::kIntegrationConnect, {})},
        {"{}/api/v2/integrations/{integration_id}/accounts/{account_id}/rename", any()},
        {"{}/api/v2/integrations/{integration_id}/accounts/{account_id}/complete", any()},
        {"{}/api/v2/integrations/{integration_id}/accounts/{account_id}/revoke",
         after_fields(only::kIntegrationRevoke, {"origin"})},
        {"{}/api/v2/integrations/{integration_id}/accounts/{account_id}/cancel", any()},
    };
}

std::vector<ChatAction> build_chat_actions()
{
    namespace only = person_only;
    return {
        {"name", first("Solo la persona cambia el nombre de un chat."), chat_name_route},
        {"send", any(), route_chat_send},
        {"goal", any()},
        {"model", any()},
        {"pause", any()},
        {"regent", any()},
        {"resume", any()},
        {"browser", first(only::kChatBrowser)},
        {"session", any(), chat_session_route},
        {"programs", after_fields("Solo la persona usa este menú.", {"id", "action", "x", "y", "text", "key"})},
        {"approval", after_fields(only::kChatApproval, {"request_id", "decision"}), chat_approval_route},
        {"reconcile", any(), chat_reconcile_route},
        {"interrupt", any(), chat_interrupt_route},
        {"browser-dock", any()},
        {"fresh-session", after_fields("Solo la persona puede empezar una sesión limpia.", {})},
        {"notice-interest",
         after_fields("Solo la persona marca qué avisos le interesan.", {"turn_id", "item_id", "interested"})},
        {"browser-permissions", first(only::kChatBrowserPermissions)},
    };
}

bool is_placeholder(std::string_view piece) { return piece.size() >= 2 && piece.front() == '{' && piece.back() == '}'; }

}  // namespace

ApiRoute const& update_ready_route()
{
    static ApiRoute const route{kUpdateReadyPath, any()};
    return route;
}

std::span<ApiRoute const> import_routes()
{
    static std::vector<ApiRoute> const routes = build_import_routes();
    return routes;
}

std::span<ApiRoute const> first_exact_routes()
{
    static std::vector<ApiRoute> const routes = build_first_exact_routes();
    return routes;
}

ApiRoute const& decision_route()
{
    static ApiRoute const route{"/api/v2/decisions/{decision_id}", first("Solo la persona resuelve las decisiones.")};
    return route;
}

ApiRoute const& artifacts_route()
{
    static ApiRoute const route{"/api/v2/chats/{chat_id}/artifacts", any(), chat_artifacts_route};
    return route;
}

std::span<ApiRoute const> second_exact_routes()
{
    static std::vector<ApiRoute> const routes = build_second_exact_routes();
    return routes;
}

std::span<ApiRoute const> segment_routes()
{
    static std::vector<ApiRoute> const routes = build_segment_routes();
    return routes;
}

std::span<ChatAction const> chat_actions()
{
    static std::vector<ChatAction> const actions = build_chat_actions();
    return actions;
}

ApiRoute const* find_exact_route(std::span<ApiRoute const> routes, std::string_view path)
{
    // The length is compared first, then the bytes, so paths of another length cost one comparison each.
    auto const found = std::ranges::find_if(routes, [&](ApiRoute const& route) {
        return route.path.size() == path.size() && route.path == path;
    });
    return found == routes.end() ? nullptr : &*found;
}

ChatAction const* find_chat_action(std::string_view name)
{
    auto const actions = chat_actions();
    auto const found = std::ranges::find_if(actions, [&](ChatAction const& action) {
        return action.name.size() == name.size() && action.name == name;
    });
    return found == actions.end() ? nullptr : &*found;
}

bool segments_fit(std::string_view path_template, std::span<std::string_view const> segments)
{
    std::size_t index = 0;
    while (true) {
        auto const slash = path_template.find('/');
        auto const piece = path_template.substr(0, slash);
        if (index >= segments.size())
            return false;
        if (!is_placeholder(piece) && piece != segments[index])
            return false;
        ++index;
        if (slash == std::string_view::npos)
            return index == segments.size();
        path_template.remove_prefix(slash + 1);
    }
}

}  // namespace zolk::service
