// The service's face to the local server: every GET read and every POST action of the local API, found in the route
// tables by area (route_tables.hpp). The server has checked and parsed the request as HTTP; here its path gets its
// meaning. Nothing here is kept between requests; each read and action takes the locks of what it touches.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/forward.hpp"
#include "service/routes/route_rows.hpp"

namespace zolk::service {

// The answer of a GET (or HEAD) of `path` (raw bytes, before the query) with its decoded query. Tried in order: the
// zones (a zone's path and every path beneath it); the exact paths; the segment forms, in the areas' order (a form
// whose id breaks its row's rule lets the path go on). Every path is a read: a path no read knows is never handed to
// the POST side.
// Errors: not_found (404) "Ruta desconocida." for a path no read knows; not_available (503) for a read whose
// subsystem is not built; invalid_input (409) from the checks of the chat page and the usage window; every error of
// the read called, unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> answer_read(Service& service, ServerContext const& server,
                                                               std::string_view path, ReadQuery const& query);

// The answer of a POST of `path` with its JSON body: an entry row's (the window, the interface's friction and log,
// the fast send of a chat's message, the chat actions not built yet), else the service's request entry's (the action
// dispatcher, then the path router). `path` and `body` must outlive the awaited call.
// Errors: those of the entry row's operation (not_available (503) for one not built) and of the request entry,
// unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> answer_action(Service& service, ServerContext const& server,
                                                                 std::string_view path, Json const& body);

// The ceiling of a POST body on `path` that its row or zone sets; none: the server's default.
[[nodiscard]] std::optional<std::uint64_t> action_body_ceiling(std::string_view path);

}  // namespace zolk::service
