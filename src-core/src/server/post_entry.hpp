// The POST entry of the local API: every write the interface sends arrives here as a POST with a JSON body. The
// entry insists on the JSON content type, reads the body whole up to a ceiling chosen by path, answers the window,
// friction and debug-log paths itself, sends a chat's messages through the fast send, and hands every other request
// to the service (its named actions, then its path router). One task per request; no lock of its own.
#pragma once

#include <cstdint>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "server/incoming_request.hpp"
#include "server/server_state.hpp"

namespace zolk::server {

class Router;

// The body ceiling of a POST path: 35 MiB for the two attachment paths, 2 MiB under "/api/v2/imports/", 4 MiB for
// "/api/v2/memory/user", 24 MiB for "/api/v2/credentials", 128,000 bytes for any other path.
[[nodiscard]] std::uint64_t post_body_ceiling(std::string_view path);

// Answers one POST request: the JSON value of the path's handler, or its error. Reads only the target, the first
// Content-Type header and the body.
// Errors: invalid_input (400) "Se requiere una solicitud JSON." (a Content-Type other than exactly
// "application/json"; no body byte is read then), "Solicitud demasiado grande." (a body above the path's ceiling, or
// one that could not be read) and "Solicitud JSON inválida." (a body that is not one JSON value); invalid_input (409)
// for a body other than {} on "/api/v2/debug-log/open"; friction_unavailable (409) when the friction report's
// worker ends without a result; not_available (503) for the chat actions that are not built; and those of the window
// control, the friction and debug-log writers, the fast send and the service's request entry, unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> handle_api_post(ServerState const& state,
                                                                   IncomingRequest& request);

// Installs the POST handler on the POST side of "/api/v2/{*path}", "/api/v2/attachments",
// "/api/v2/attachments/annotation", "/api/v2/chats/{cid}/programs" and "/api/v2/chats/{cid}/browser-permissions".
// The handler reads its own body, so the route table's limits do not cut it before the path's ceiling.
void install_action_routes(Router& router);

}  // namespace zolk::server
