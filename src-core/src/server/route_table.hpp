// The local server's table of routes: each row a path pattern, the methods it takes, its body limit and, once the
// handlers exist, one handler per method. Matching is pure; the router (router.hpp) runs what it finds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "server/answer.hpp"
#include "server/incoming_request.hpp"

namespace zolk::server {

// The body limit of every route without one of its own, and of the interface-file fallback.
inline constexpr std::uint64_t kDefaultBodyLimit = 128'000;

enum class RouteMethod : std::uint8_t {
    Get = 1,  // a GET route also answers HEAD, without the body
    Post = 2,
};

// How a handler gets the request body.
enum class BodyUse {
    Standard,  // the router reads it first, up to the route's limit; above it the answer is 413
    Own,       // the handler reads it itself (RequestBody) with a ceiling of its own
};

using RouteHandler = std::function<boost::asio::awaitable<Answer>(RouteContext&)>;

struct HandlerSlot {
    RouteHandler handler;  // empty until the route's handler is installed
    BodyUse body = BodyUse::Standard;
};

struct RouteRow {
    std::string_view pattern;  // "{name}" binds one segment; a final "{*name}" binds the non-empty rest
    std::uint8_t methods = 0;  // RouteMethod bits
    std::optional<std::uint64_t> body_limit;  // none: no limit at all
    HandlerSlot on_get;
    HandlerSlot on_post;

    [[nodiscard]] bool takes(RouteMethod method) const { return (methods & static_cast<std::uint8_t>(method)) != 0; }
};

// The 33 rows, in the order they are added; no handler installed.
[[nodiscard]] std::vector<RouteRow> api_route_table();

struct RouteMatch {
    std::size_t row = 0;
    std::vector<std::pair<std::string_view, std::string_view>> params;  // views into the path and the pattern
};

// The row whose pattern matches `path` (raw bytes, no decoding or folding), or nothing. Where several match, a row
// without a catch-all wins over one with it, and between two rows the first segment where they differ decides:
// a fixed segment wins over a bound one. The method plays no part.
[[nodiscard]] std::optional<RouteMatch> match_route(std::vector<RouteRow> const& rows, std::string_view path);

// The Allow header of a row: "GET,HEAD", "POST" or "GET,HEAD,POST".
[[nodiscard]] std::string_view allowed_methods(RouteRow const& row);

}  // namespace zolk::server
