// The POST side of the local API as HTTP: every write the interface sends arrives here as a POST with a JSON body.
// The entry insists on the JSON content type, reads the body whole up to the ceiling of the path's row (the server's
// default without one), parses it, and hands path and value to the service's actions
// (service/routes/api_entry.hpp). One task per request; no lock of its own.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "server/incoming_request.hpp"
#include "server/server_state.hpp"

namespace zolk::server {

class Router;

// Answers one POST request: the JSON value of the service's action, or its error. Reads only the target, the first
// Content-Type header and the body.
// Errors: invalid_input (400) "Se requiere una solicitud JSON." (a Content-Type other than exactly
// "application/json"; no body byte is read then), "Solicitud demasiado grande." (a body above the path's ceiling, or
// one that could not be read) and "Solicitud JSON inválida." (a body that is not one JSON value); not_available (503)
// when the server has no service; and those of the service's action, unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> handle_api_post(ServerState const& state,
                                                                   IncomingRequest& request);

// Installs the POST handler on the POST side of "/api/v2/{*path}", "/api/v2/attachments",
// "/api/v2/attachments/annotation", "/api/v2/chats/{cid}/programs" and "/api/v2/chats/{cid}/browser-permissions".
// The handler reads its own body, so the route table's limits do not cut it before the path's ceiling.
void install_action_routes(Router& router);

}  // namespace zolk::server
