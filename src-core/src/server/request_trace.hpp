// The request trace: the outermost layer of the local server. Every request passes it first and every answer last,
// the guard's refusals included. It times each request, marks the interface's first steps in the boot trace
// ("interface_asks" and "first_state" around the first bootstrap request, "first_chat" after a read of one chat's
// record, whose first success finishes the boot trace), hands API requests to the request log, and records server
// errors and refused sends in the friction journal. It changes neither the request nor the answer.
//
// Keeps nothing between requests; the boot trace, the daily log and the friction journal guard themselves. A request
// whose answer never comes (the client went away and its work was dropped) leaves no mark, line or event.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "server/answer.hpp"
#include "server/incoming_request.hpp"
#include "server/local_guard.hpp"
#include "server/server_state.hpp"

namespace zolk::server {

// Awaits `next` with the request and answers what it answered, unchanged.
[[nodiscard]] boost::asio::awaitable<Answer> trace_request(ServerState const& state, IncomingRequest& request,
                                                           NextService const& next);

}  // namespace zolk::server
