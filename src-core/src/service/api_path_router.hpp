// The path router of the local API: the last stop of a POST request that no action route took. It knows no path
// yet, so it refuses every one with its own "not available" answer; routes join it as their handlers are built.
#pragma once

#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/caller_kind.hpp"
#include "service/forward.hpp"

namespace zolk::service {

// The answer of a path with no handler (yet): not_available (503) "Esta acción todavía no está implementada.".
// Never a success, so a caller cannot mistake a missing handler for work done.
[[nodiscard]] CoreError route_not_available();

// Runs the handler of a POST path of the local API for `caller` and answers its JSON or its error. `path` and
// `body` must outlive the awaited call. Errors: not_available (503) for a path it does not know.
[[nodiscard]] boost::asio::awaitable<Result<Json>> dispatch_api_route(Service& service, std::string_view path,
                                                                     Json const& body, CallerKind caller);

}  // namespace zolk::service
