// The path router of the local API: the last stop of a POST request that no action of the action dispatcher took,
// whether it came from the person (the interface, the phone) or from an agent (the chat tools' route entry, the
// background loops' sends). It matches the path in one fixed order against the route tables by area
// (routes/route_tables.hpp), refuses a person-only route to an agent, checks the body where the route's row says
// so, and runs the row's handler, answering its JSON or its error unchanged. It keeps no state between requests and
// takes no lock: its callers hold the service's route lock for the whole request.
#pragma once

#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/dispatch/caller_kind.hpp"
#include "service/forward.hpp"
#include "service/routes/route_rows.hpp"

namespace zolk::service {

// The answer of a path with no handler (yet): not_available (503) "Esta acción todavía no está implementada.".
// Never a success, so a caller cannot mistake a missing handler for work done.
[[nodiscard]] CoreError route_not_available();

// The two small answers routes build themselves: {"ok": true} and {"seen": true}.
[[nodiscard]] Json ok_answer();
[[nodiscard]] Json seen_answer();

// Runs the handler of a POST path of the local API for `caller` and answers its JSON or its error. `path` and
// `body` must outlive the awaited call. Matching order: the exact row that skips the update gate
// (/api/v2/update/ready), the update gate, the zones (the import routes), the exact paths, the prefix forms (the
// decision route), the segment forms in the areas' order (a row for the person only is skipped for an agent), the
// per-chat frame.
// Errors: update_applying (409) while an update is being applied (every path but /api/v2/update/ready);
// import_onboarding_required (409) and not_found (404) "Ruta desconocida." under /api/v2/imports/;
// consent_required (403) with the route's sentence for an agent on a person-only route; invalid_input (400) for a
// body outside the contract the router checks; invalid_input (409) for a decision id that is not one; the chat
// frame's not_found (404); not_available (503) for a path no route knows or whose handler is not built yet; and
// every error of the handlers, unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> dispatch_api_route(Service& service, std::string_view path,
                                                                     Json const& body, CallerKind caller);

// The one check of a row's caller rule: applies the rule and the contract of a row to a request of `caller` with
// `body`, in the row's order. The path router's rows, its per-chat actions and the action dispatcher's steps all
// pass through it.
// Errors: consent_required (403) with the row's sentence; invalid_input (400) "Campos fuera del contrato.".
[[nodiscard]] Result<void> apply_route_rules(RouteRules const& rules, CallerKind caller, Json const& body);

// For the sign-in and account routes: after an operation that succeeded, empties the service's engine readiness
// cache (under the cache's own lock) so that the next readiness read asks the engine again, then answers the
// operation's value; a failed operation answers its error at once and leaves the cache as it was.
[[nodiscard]] boost::asio::awaitable<Result<Json>> answer_after_readiness_reset(Service& service,
                                                                               Result<Json> answer);

}  // namespace zolk::service
