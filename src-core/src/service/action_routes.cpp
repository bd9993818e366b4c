#include "service/action_routes.hpp"

#include <initializer_list>

#include "service/background_task_stop.hpp"
#include "service/api_route_table.hpp"
#include "service/turn_interrupts.hpp"

namespace zolk::service {
namespace {

RouteGuards contract(std::initializer_list<std::string_view> keys, bool admission = false, bool transition = false)
{
    return RouteGuards{.contract = std::vector<std::string_view>(keys), .admission = admission,
                       .transition = transition};
}

// A change route's guards without a body contract of the frame.
RouteGuards change() { return RouteGuards{.contract = std::nullopt, .admission = true, .transition = true}; }

RouteStep step(RouteGuards guards) { return RouteStep{.guards = std::move(guards)}; }

std::vector<std::pair<std::string_view, std::string_view>> mod_actions_of_the_person()
{
    std::vector<std::pair<std::string_view, std::string_view>> actions;
    for (auto const& [action, refusal] : person_only::kModActions)
        actions.emplace_back(action, refusal);
    return actions;
}

std::vector<ActionRoute> build_routes()
{
    std::vector<ActionRoute> routes;
    // The self-improvement actions: the experiment and the proposals own their paths; any other action on the
    // inbox applies one of its lines.
    routes.push_back({.paths = {"/api/v2/evolve/experiment"},
                      .before = contract({"action"}),
                      .actions = {{"review_now", {}}},
                      .other = OtherAction::refuse});
    routes.push_back({.paths = {"/api/v2/evolve/proactive"},
                      .before = contract({"action", "id"}),
                      .actions = {{"dismiss", {}}, {"accept", {}}},
                      .other = OtherAction::refuse});
    routes.push_back({.paths = {"/api/v2/evolve/inbox"},
                      .actions = {{"read_all", step(contract({"action"}))}, {"read", step(contract({"action", "id"}))}},
                      .otherwise = step(contract({"action", "id", "option"}))});
    // A visualization's saved state is not a change the update gate counts.
    routes.push_back({.paths = {"{}/api/v2/chats/{chat_id}/visualization/state"},
                      .otherwise = step(contract({"token", "state"}))});
    routes.push_back({.paths = {"{}/api/v2/chats/{chat_id}/subagents/{thread_id}/interrupt"},
                      .otherwise = {.guards = contract({"turn_id"}, true, true), .handler = subagent_turn_interrupt}});
    // The mods' host services: only a program run and the general mod action are changes.
    routes.push_back({.paths = {"/api/v2/mods"},
                      .actions = {{"run_action", step(contract({"action", "id", "name"}, true))},
                                  {"open_output", step(contract({"action", "id", "chat_id", "output"}))},
                                  {"net_fetch", step(contract({"action", "id", "request"}))},
                                  {"connector_call", step(contract({"action", "id", "request"}))},
                                  {"connector_status", step(contract({"action", "id"}))},
                                  {"theme_set", step(contract({"action", "id", "look"}))},
                                  {"theme_clear", step(contract({"action", "id"}))},
                                  {"media", step(contract({"action", "id", "command", "position_s"}))}},
                      .otherwise = step(change()),
                      .person_only_actions = mod_actions_of_the_person()});
    routes.push_back({.paths = {"/api/v2/mods/layout"}, .otherwise = step(contract({"layout"}))});
    // The skill operation checks its own bodies; other actions on this path belong to the path router.
    routes.push_back({.paths = {"/api/v2/user-skills"},
                      .actions = {{"learned_undo", step(change())},
                                  {"remove", step(change())},
                                  {"enable", step(change())},
                                  {"add", step(change())}},
                      .other = OtherAction::pass});
    // Every collections request is admitted as a change before its body is looked at.
    routes.push_back({.paths = {"/api/v2/collections"},
                      .before = change(),
                      .actions = {{"peek", step(contract({"action", "code"}))},
                                  {"join", step(contract({"action", "code"}))},
                                  {"sync", step(contract({"action"}))},
                                  {"open", step(contract({"action", "collection", "name"}))},
                                  {"leave", step(contract({"action", "collection"}))},
                                  {"codes", step(contract({"action", "collection"}))},
                                  {"create", step(contract({"action", "label"}))},
                                  {"publish", step(contract({"action", "collection", "kind", "name"}))},
                                  {"unpublish", step(contract({"action", "collection", "kind", "name"}))}},
                      .other = OtherAction::refuse});
    routes.push_back({.paths = {"{}/api/v2/chats/{chat_id}/background-stop"},
                      .otherwise = {.guards = contract({"task_id"}, true), .handler = background_task_stop}});
    // Without an operation to stop, the interrupt belongs to the path router.
    routes.push_back({.paths = {"{}/api/v2/chats/{chat_id}/interrupt"},
                      .body_key = "operation_id",
                      .otherwise = {.guards = contract({"operation_id", "turn_id"}, true, true),
                                    .handler = chat_turn_interrupt}});
    routes.push_back({.paths = {"/api/v2/browser-dock/claim", "{}/api/v2/chats/{chat_id}/browser-dock"},
                      .otherwise = step(change())});
    // A tab action here runs with the person's standing, so it is the person's alone.
    routes.push_back({.paths = {"{}/api/v2/chats/{chat_id}/browser"},
                      .otherwise = {.guards = change(), .person_only = person_only::kChatBrowser}});
    return routes;
}

}  // namespace

std::vector<ActionRoute> const& action_routes()
{
    static std::vector<ActionRoute> const routes = build_routes();
    return routes;
}

}  // namespace zolk::service
