// The action dispatcher: the one door through which every POST request of the interface, the phone and the chat
// tools reaches the service (the interface's own entry rows aside, routes/api_entry.hpp). It refuses everything
// while an update is being applied, gives the request to the first action row that takes it (the areas' action rows,
// routes/route_tables.hpp), and hands every other request, unchanged, to the path router, one at a time under the
// route lock.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/forward.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/dispatch/caller_kind.hpp"
#include "service/forward.hpp"

namespace zolk::service {

// A request as its caller hands it over. `path` and `body` are borrowed: they must outlive the awaited dispatch.
struct ServiceRequest {
    std::string_view path;  // exactly as received: no decoding, no folding of a trailing "/"
    Json const& body;       // any JSON value; each route checks the shape it needs
    CallerKind caller;
};

// What an action's handler sees while the request runs.
struct ActionRequest {
    Service& service;
    // Only for nested requests, which take it themselves when they reach the router; actions never hold it.
    async::AsyncMutex& route_lock;
    std::string_view path;
    Json const& body;
    CallerKind caller;
    std::vector<std::string_view> segments;  // the path cut at every "/", empty pieces kept
    std::uint64_t transition_at_entry;       // the update gate's transition count when the request arrived
};

// Succeeds while no update ended since the request arrived; handlers call it again before each change.
// Errors: update_transition (409, generic sentence).
[[nodiscard]] Result<void> check_transition(ActionRequest const& request);

// The interface's entry: runs the request as the person's through `dispatch_chat_method` under the service's route
// lock and answers unchanged; after an answer that is not an error, tells the paired phones to refresh when the
// path lies under the principal chat. `path` and `body` must outlive the awaited call.
// Errors: those of `dispatch_chat_method`.
[[nodiscard]] boost::asio::awaitable<Result<Json>> handle_service_request(Service& service, std::string_view path,
                                                                         Json const& body);

// What a mod's read of a chat output answers: a resolved output passes through; any failure of the resolver,
// whatever its code, becomes not_found (404) "Esa salida ya no está en este chat.".
[[nodiscard]] CoreError output_not_found_error();
template <class T>
[[nodiscard]] Result<T> output_not_found(Result<T> resolved)
{
    if (resolved)
        return resolved;
    return std::unexpected(output_not_found_error());
}

// Runs one request: the claimed action's answer, or the path router's, unchanged. `route_lock` is the service's
// one lock around the path router; a request waiting for it that is abandoned leaves the queue, and a request
// abandoned inside the router releases it.
// Errors: update_applying (409) when an update is being applied as the request arrives, or at an action's
// admission; update_transition (409) when an update ended since the request arrived (or one is being applied) as
// it reaches the router; invalid_input (400) for a body outside an action's contract; invalid_input (409) for an
// `action` that a path owning it does not know; not_available (503) for an action or path with no handler yet;
// consent_required (403) for an agent on a tab action of the person or on a mod's permission action; and every
// error of the handlers and the router, unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> dispatch_chat_method(Service& service,
                                                                       async::AsyncMutex& route_lock,
                                                                       ServiceRequest request);

}  // namespace zolk::service
