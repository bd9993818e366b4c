// The path router's routes as data: for every POST path of the local API that the router serves, its form (an exact
// path, or a template of "/"-separated pieces), who may call it, the sentence an agent is refused with, the body
// keys the router itself checks, and the handler. The router (api_path_router.hpp) walks these tables in its fixed
// matching order; the per-chat frame (chat_action_frame.hpp) uses the chat action table.
//
// A row whose handler is empty answers not_available (503) once its caller rule and, for "after fields" rows, its
// contract have passed: never a fake success.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "service/api_route.hpp"

namespace zolk::service {

// Who may call a route, and when the caller is tested.
enum class CallerRule : std::uint8_t {
    any,                  // every caller alike
    person_first,         // an agent is refused before the body is looked at
    person_after_fields,  // the row's contract is checked first, then an agent is refused
    hook,                 // the row's contract (if any) first, then its hook tells whether this call is the person's
};

// For a `hook` row: whether this request may come from the person only.
using PersonOnlyWhen = bool (*)(RouteRequest const&);

// The checks the router makes before a route's handler.
struct RouteRules {
    CallerRule caller = CallerRule::any;
    std::string_view refusal;  // the consent_required sentence of a person-only route
    // The body keys the router checks (the contract of an "after fields" or hook row); every other contract is
    // the handler's, in its route's own order.
    std::optional<std::vector<std::string_view>> contract;
    PersonOnlyWhen person_only_when = nullptr;  // hook rows only
};

struct ApiRoute {
    // An exact path, or for segment routes a template: the path must have as many "/"-separated pieces, each equal
    // to the template's, except that a "{…}" piece matches any piece.
    std::string_view path;
    RouteRules rules;
    RouteHandler handler = nullptr;  // none yet: not_available after the rules
};

// One action of /api/v2/chats/{chat_id}/{action}.
struct ChatAction {
    std::string_view name;
    RouteRules rules;
    ChatRouteHandler handler = nullptr;
};

// The routes that the project keeps to the person although their own rules leave them open to every caller: each
// lets a caller act with the person's standing (sign-in, updates, outside accounts, imports of folders, skills,
// the welcome, browser decisions, mod permissions). Their sentences, all in one place; the rows below and the
// action dispatcher use them.
namespace person_only {
inline constexpr std::string_view kLogin = "Solo la persona conecta su cuenta del motor.";
inline constexpr std::string_view kLoginCancel = "Solo la persona cancela la conexión de su cuenta.";
inline constexpr std::string_view kLogout = "Solo la persona cierra la sesión de su cuenta.";
inline constexpr std::string_view kUpdateApply = "Solo la persona aplica una actualización.";
inline constexpr std::string_view kUpdateWhenIdle = "Solo la persona decide instalar la actualización.";
inline constexpr std::string_view kUpdateOpenInstaller = "Solo la persona abre el instalador.";
inline constexpr std::string_view kIntegrationConnect = "Solo la persona conecta sus cuentas externas.";
inline constexpr std::string_view kIntegrationCredentials = "Solo la persona da los accesos de sus cuentas externas.";
inline constexpr std::string_view kIntegrationRevoke = "Solo la persona revoca una cuenta externa.";
inline constexpr std::string_view kImportContinue = "Solo la persona elige dónde continúa un chat importado.";
inline constexpr std::string_view kImportRollback = "Solo la persona deshace una importación.";
inline constexpr std::string_view kImportScanFolder = "Solo la persona elige la carpeta que se importa.";
inline constexpr std::string_view kSkillInstall = "Solo la persona instala una skill.";
inline constexpr std::string_view kOnboarding = "Solo la persona completa su bienvenida.";
inline constexpr std::string_view kChatApproval = "Solo la persona responde una aprobación.";
inline constexpr std::string_view kChatBrowserPermissions = "Solo la persona decide los permisos del navegador.";
inline constexpr std::string_view kChatBrowser = "Solo la persona maneja el navegador como persona.";
inline constexpr std::string_view kModGrant = "Solo la persona da permisos a un mod.";
inline constexpr std::string_view kModRevoke = "Solo la persona quita permisos a un mod.";
inline constexpr std::string_view kModActionsAccess = "Solo la persona decide qué acciones usa un mod.";
inline constexpr std::string_view kModScriptAccess = "Solo la persona decide qué scripts usa un mod.";

// The mod host actions (the body's `action` on /api/v2/mods) kept to the person, with their sentences.
struct ModAction {
    std::string_view action;
    std::string_view refusal;
};
inline constexpr ModAction kModActions[] = {
    {"grant", kModGrant},
    {"revoke", kModRevoke},
    {"actions_access", kModActionsAccess},
    {"script_access", kModScriptAccess},
};
}  // namespace person_only

// The one path served before the update gate.
inline constexpr std::string_view kUpdateReadyPath = "/api/v2/update/ready";
// Every path that begins with this (and is at least as long) belongs to the import routes.
inline constexpr std::string_view kImportsPrefix = "/api/v2/imports/";
// Every other path that begins with this (and is at least as long) is the decision route; the rest is the id.
inline constexpr std::string_view kDecisionsPrefix = "/api/v2/decisions/";

// The row of /api/v2/update/ready.
[[nodiscard]] ApiRoute const& update_ready_route();
// The six import routes, by whole path.
[[nodiscard]] std::span<ApiRoute const> import_routes();
// The first table of exact paths, tried before the decision and artifacts routes.
[[nodiscard]] std::span<ApiRoute const> first_exact_routes();
// The row of /api/v2/decisions/{decision_id}.
[[nodiscard]] ApiRoute const& decision_route();
// The row of /api/v2/chats/{chat_id}/artifacts, tried only for the person.
[[nodiscard]] ApiRoute const& artifacts_route();
// The second table of exact paths.
[[nodiscard]] std::span<ApiRoute const> second_exact_routes();
// The segment routes before the per-chat frame, in their order of test.
[[nodiscard]] std::span<ApiRoute const> segment_routes();
// The actions of the per-chat frame.
[[nodiscard]] std::span<ChatAction const> chat_actions();

// The row among `routes` whose path is exactly `path`.
[[nodiscard]] ApiRoute const* find_exact_route(std::span<ApiRoute const> routes, std::string_view path);
// The chat action named exactly `name`.
[[nodiscard]] ChatAction const* find_chat_action(std::string_view name);

// Whether `segments` fit the template `path_template` (see ApiRoute::path).
[[nodiscard]] bool segments_fit(std::string_view path_template, std::span<std::string_view const> segments);

}  // namespace zolk::service
