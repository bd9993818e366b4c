// The action routes of the dispatcher as one table, tried in order: which paths (and, for some, which `action` of
// the body) each route takes, the guards the frame applies before the route's handler, and what the route does
// with an `action` it does not know. A route whose handler is not built yet answers the path router's
// "not available" refusal after its guards.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::service {

struct ActionRequest;

using ActionHandler = boost::asio::awaitable<Result<Json>> (*)(ActionRequest const&);

// The frame's guards, applied in this order.
struct RouteGuards {
    std::optional<std::vector<std::string_view>> contract;  // the body's allowed keys, when the frame checks them
    bool admission = false;   // the update gate admits and counts the change
    bool transition = false;  // no update ended since the request arrived
};

struct RouteStep {
    RouteGuards guards;
    ActionHandler handler = nullptr;  // none yet: answers route_not_available()
    // When not empty, the step acts with the person's standing: an agent caller is refused with this sentence
    // (consent_required, 403) before the guards.
    std::string_view person_only;
};

// What a route does with a body whose `action` is none of its actions' names (or is missing, or not a text).
enum class OtherAction : std::uint8_t {
    run,     // runs the route's `otherwise` step
    refuse,  // the route owns its path: invalid_input (409, generic sentence)
    pass,    // the request goes on down the table
};

struct ActionRoute {
    // Path templates, any one of which takes the request, in the form `segments_fit` reads (api_route_table.hpp):
    // as many "/"-separated pieces as the template, each equal to the template's, a "{…}" piece matching any piece
    // (so the chat keys, which start with "{}", do not compare the text before the first "/").
    std::vector<std::string_view> paths;
    std::string_view body_key;  // when not empty, the route takes only a body object holding this key
    RouteGuards before;         // applied once the path matched, before the action is chosen
    std::vector<std::pair<std::string_view, RouteStep>> actions;  // by the body's `action` text, in test order
    OtherAction other = OtherAction::run;
    RouteStep otherwise;  // the only step of a route without actions
    // `action` values that the `otherwise` step serves for the person only, each with its refusal of an agent.
    std::vector<std::pair<std::string_view, std::string_view>> person_only_actions;
};

// The table, in match order.
[[nodiscard]] std::vector<ActionRoute> const& action_routes();

}  // namespace zolk::service
