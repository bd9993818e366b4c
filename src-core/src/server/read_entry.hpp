// The GET side of the local API as HTTP: one handler for GET "/api/bootstrap" and for every GET path of "/api/v2/"
// that no more specific route of the table takes. It decodes the query and hands the path to the service's reads
// (service/routes/api_entry.hpp), then answers the read's JSON value with 200 or its error in the API's error form.
// A HEAD goes the same way; the server drops the body.
//
// Keeps no state between requests and takes no lock of its own. The guard in front has already checked host, origin
// and (for every path but "/api/bootstrap") the session; a GET needs no CSRF proof.
#pragma once

#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "server/forward.hpp"

namespace zolk::server {

// The service's read of `target` (path and query as received).
// Errors: those of the service's reads, unchanged; not_available (503) when the server has no service.
[[nodiscard]] boost::asio::awaitable<Result<Json>> answer_api_get(ServerState const& state, std::string_view target);

// Installs the GET handler on "/api/bootstrap" and "/api/v2/{*path}".
void install_read_routes(Router& router);

}  // namespace zolk::server
