// The built-in browser: its tabs, bookmarks, extensions and imports, the downloads and outside links it opens, its
// dock, a chat's use of it, and the saved logins it fills in.
#include "service/routes/route_areas.hpp"
#include "service/routes/row_builders.hpp"

namespace zolk::service {

namespace {

// The body ceiling of the saved-logins writes.
constexpr std::uint64_t kCredentialsBodyCeiling = 25'165'824;

// A tab action of a chat runs with the person's standing, so it is the person's alone.
constexpr std::string_view kChatBrowser = "Solo la persona maneja el navegador como persona.";

}  // namespace

AreaRoutes browser_area()
{
    using namespace rows;
    // FIXME: the browser views and the saved-logins view answer not_available until the browser serves them.
    return AreaRoutes{
        .name = "browser",
        .reads = {{"/api/v2/browser", nullptr},             // the browser's tabs
                  {"/api/v2/browser/bookmarks", nullptr},   // the bookmarks tree
                  {"/api/v2/browser/extensions", nullptr},  // the browser's extensions
                  {"/api/v2/browser/import", nullptr},      // the browser import's state and settings
                  {"/api/v2/browser/suggest", nullptr},     // suggestions from the imported history
                  {"/api/v2/credentials", nullptr}},        // the saved-logins view
        .actions = {{.paths = {"/api/v2/browser-dock/claim", "{}/api/v2/chats/{chat_id}/browser-dock"},
                     .otherwise = step(change())},
                    {.paths = {"{}/api/v2/chats/{chat_id}/browser"},
                     .otherwise = {.guards = change(), .handler = nullptr, .rules = first(kChatBrowser)}}},
        .routes = {{.path = "/api/v2/credentials",
                    .rules = first("Solo la persona cambia o ve sus accesos guardados."),
                    .body_ceiling = kCredentialsBodyCeiling},
                   {"/api/v2/browser/import",
                    after_fields("Solo la persona importa de Chrome.",
                                 {"profile", "bookmarks", "history", "search", "home"})},
                   {"/api/v2/browser/external", after_fields("Solo la interfaz abre los enlaces de otras apps.", {})},
                   {"/api/v2/browser/downloads",
                    after_fields("Solo la persona abre sus descargas.", {"chat_id", "id", "action"})},
                   {"/api/v2/browser/bookmarks",
                    after_fields("Solo la persona cambia sus favoritos.",
                                 {"action", "url", "title", "parent", "index", "id", "items", "always_show_bar"})},
                   {"/api/v2/browser-dock/claim", any()},
                   {"/api/v2/browser/extensions/act",
                    after_fields("Solo la persona maneja sus extensiones.",
                                 {"action", "folder", "rect", "tab_url", "tab_id"})},
                   {"/api/v2/browser/extensions/open",
                    after_fields("Solo la persona puede abrir la carpeta de extensiones.", {})},
                   {"/api/v2/browser/extensions/store",
                    after_fields("Solo la persona añade extensiones.", {"action", "id"})}},
        .chat_actions = {{"browser", first(kChatBrowser)},
                         {"browser-dock", any()},
                         {"browser-permissions", first("Solo la persona decide los permisos del navegador.")}},
    };
}

}  // namespace zolk::service
