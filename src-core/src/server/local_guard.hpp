// The local guard: whether a request may reach a route or the interface files, and the security headers of every
// answer it lets through. A request must be addressed to this server's own host, must not come from a foreign
// origin or as a cross-site fetch, and on API paths must carry this run's session cookie; any method but GET on
// an API path also carries the CSRF token together with the interface's own origin. POSTs to a mod's state pass
// without the session from plain local clients, never from web pages.
//
// Keeps no state; reads the server state's texts without locks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "foundation/core_error.hpp"
#include "server/answer.hpp"
#include "server/incoming_request.hpp"
#include "server/server_state.hpp"

namespace zolk::server {

inline constexpr std::string_view kSessionCookieName = "zolk_session";
inline constexpr std::string_view kCsrfHeader = "x-zolk-csrf";

// The guard's verdict on a request head, and what the answer's headers depend on.
struct GuardDecision {
    std::optional<CoreError> refusal;  // the 403 to answer instead of the route; none: the request goes on
    bool is_bootstrap = false;         // GET of exactly "/api/bootstrap": the answer sets the session cookie
    bool interface_path = false;       // outside "/api/": the artifact viewer may be framed
};

// Runs the checks in order; the first that fails is the refusal. `peer` is the connection's peer address, when the
// server recorded one.
[[nodiscard]] GuardDecision check_local_request(ServerState const& state,
                                                http::request<http::string_body> const& request,
                                                std::optional<boost::asio::ip::address> const& peer);

// The Content-Security-Policy of every answer that passes; the frame sources name the viewer's port when known.
[[nodiscard]] std::string guard_content_security_policy(std::optional<std::uint16_t> viewer_port);

// "zolk_session=<token>; Path=/api; HttpOnly; SameSite=Strict".
[[nodiscard]] std::string session_cookie(ServerState const& state);

using NextService = std::function<boost::asio::awaitable<Answer>(IncomingRequest&)>;

// The guard as a layer: refuses with the error answer (403, none of the headers below), or awaits `next` and sets,
// each replacing any earlier value: Cache-Control "no-store", "x-content-type-options" "nosniff",
// "referrer-policy" "no-referrer", the policy (a fixed sandbox policy on the integration logo route instead), and on
// the bootstrap answer Set-Cookie with the session cookie. For paths outside "/api/" it first awaits the viewer's
// start; a failed start only leaves the viewer out of the frame sources.
[[nodiscard]] boost::asio::awaitable<Answer> guard_local_request(ServerState const& state, IncomingRequest& request,
                                                                 NextService const& next);

}  // namespace zolk::server
