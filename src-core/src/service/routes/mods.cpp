// Mods: the installed mods, their host services, their layout, and each mod's data and state.
#include "service/routes/route_areas.hpp"
#include "service/routes/row_builders.hpp"

namespace zolk::service {

namespace {

// A host action that changes what a mod may do, kept to the person with its own sentence.
RouteStep person_only_change(std::string_view refusal)
{
    return RouteStep{.guards = rows::change(), .handler = nullptr, .rules = rows::first(refusal)};
}

}  // namespace

AreaRoutes mod_area()
{
    using namespace rows;
    // FIXME: the mod reads and host services answer not_available until the mod host exists.
    return AreaRoutes{
        .name = "mods",
        .reads = {{"/api/v2/mods", nullptr},  // the installed mods
                  {.path = "{}/api/v2/mods/{mod_id}/data"},
                  {.path = "{}/api/v2/mods/{mod_id}/state"}},
        // Only a program run and the general mod action are changes.
        .actions = {{.paths = {"/api/v2/mods"},
                     .actions = {{"run_action", step(contract({"action", "id", "name"}, true))},
                                 {"open_output", step(contract({"action", "id", "chat_id", "output"}))},
                                 {"net_fetch", step(contract({"action", "id", "request"}))},
                                 {"connector_call", step(contract({"action", "id", "request"}))},
                                 {"connector_status", step(contract({"action", "id"}))},
                                 {"theme_set", step(contract({"action", "id", "look"}))},
                                 {"theme_clear", step(contract({"action", "id"}))},
                                 {"media", step(contract({"action", "id", "command", "position_s"}))},
                                 {"grant", person_only_change("Solo la persona da permisos a un mod.")},
                                 {"revoke", person_only_change("Solo la persona quita permisos a un mod.")},
                                 {"actions_access",
                                  person_only_change("Solo la persona decide qué acciones usa un mod.")},
                                 {"script_access",
                                  person_only_change("Solo la persona decide qué scripts usa un mod.")}},
                     .otherwise = step(change())},
                    {.paths = {"/api/v2/mods/layout"}, .otherwise = step(contract({"layout"}))}},
    };
}

}  // namespace zolk::service
