// The short forms in which the areas (route_areas.hpp) write their rows' rules and guards.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "service/routes/route_rows.hpp"

namespace zolk::service::rows {

using Keys = std::initializer_list<std::string_view>;

// Every caller alike.
inline RouteRules any() { return {}; }

// An agent is refused with `refusal` before the body is looked at.
inline RouteRules first(std::string_view refusal)
{
    return RouteRules{.caller = CallerRule::person_first, .refusal = refusal};
}

// The body keys are checked first, then an agent is refused with `refusal`.
inline RouteRules after_fields(std::string_view refusal, Keys keys)
{
    return RouteRules{.caller = CallerRule::person_after_fields,
                      .refusal = refusal,
                      .contract = std::vector<std::string_view>(keys)};
}

// The body keys (if any) first, then an agent is refused with `refusal` when `when` says the body is the person's.
inline RouteRules hook(std::string_view refusal, PersonOnlyWhen when, std::optional<std::vector<std::string_view>> keys)
{
    return RouteRules{.caller = CallerRule::hook,
                      .refusal = refusal,
                      .contract = std::move(keys),
                      .person_only_when = when};
}

// The action dispatcher's guards: the body's allowed keys, and whether the request is a change the update gate
// admits and whether it must not outlive an update.
inline RouteGuards contract(Keys keys, bool admission = false, bool transition = false)
{
    return RouteGuards{.contract = std::vector<std::string_view>(keys),
                       .admission = admission,
                       .transition = transition};
}

// A change without a body contract of the dispatcher.
inline RouteGuards change() { return RouteGuards{.contract = std::nullopt, .admission = true, .transition = true}; }

// A step of the action dispatcher that is not built yet.
inline RouteStep step(RouteGuards guards) { return RouteStep{.guards = std::move(guards)}; }

}  // namespace zolk::service::rows
