// The GET side of the local API: one handler for GET "/api/bootstrap" and for every GET path of "/api/v2/" that no
// more specific route of the table takes. It recognises the path, checks the path's own parameters, runs the one
// read that answers it (get_read_table.hpp) and answers its JSON value with 200 or its error in the API's error
// form. Every path is a read. A path it does not know answers 404 "Ruta desconocida." and is never handed to the
// POST side or to the service's path router.
//
// Keeps no state between requests and takes no lock of its own; the reads take the locks of what they read, and the
// reads of files and databases run on the blocking pool. The guard in front has already checked host, origin and
// (for every path but "/api/bootstrap") the session; a GET needs no CSRF proof.
#pragma once

#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "server/answer.hpp"
#include "server/forward.hpp"

namespace zolk::server {

// The answer of a GET `target` (path and query as received; a HEAD goes the same way, the server drops the body).
// Tried in order, the first that recognises the path answers (the rows are those of get_read_table.hpp):
//   1. The segment rows, for paths of 6 or more segments (the empty text before the first "/" counts): under
//      "/api/v2/chats/{id}/", "subagents" (6 segments: the chat's native subagents; 7: one of them; 8 or more:
//      not_found) and "visualization" (exactly 6); under "/api/v2/mods/{id}/", "data" and "state" (exactly 6).
//   2. "/api/v2/imports" and every path beneath "/api/v2/imports/": the import archive's reads.
//   3. The exact paths.
//   4. The prefix rows, the chat page last.
//   5. Anything else: not_found.
// Errors: not_found (404) "Ruta desconocida."; not_available (503) for a known read whose subsystem is not built, and
// for every read when the server has no service; invalid_input (409) from the checks of the chat page and the usage
// window; every error of the read called, unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> dispatch_api_get(ServerState const& state,
                                                                    std::string_view target);

// Installs the GET handler on "/api/bootstrap" and "/api/v2/{*path}".
void install_read_routes(Router& router);

}  // namespace zolk::server
