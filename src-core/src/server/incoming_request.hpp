// A request as the layers and handlers of the local server see it: the head already read, the body still on the
// connection until someone reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "server/forward.hpp"

namespace zolk::server {

namespace http = boost::beast::http;

// The body of the request on the connection. Read at most once, whole, into the request message's body.
class RequestBody {
public:
    enum class Outcome {
        Read,      // the whole body is in the message
        TooLarge,  // it is longer than the ceiling (declared or found while reading); nothing more is read
        Failed,    // the connection failed or timed out while reading
    };

    virtual ~RequestBody() = default;
    // Reads the rest of the body, holding it to `ceiling` bytes (none: no ceiling).
    [[nodiscard]] virtual boost::asio::awaitable<Outcome> read(std::optional<std::uint64_t> ceiling) = 0;
    // True once the body has been read whole (a request without a body counts as read).
    [[nodiscard]] virtual bool consumed() const = 0;
};

struct IncomingRequest {
    http::request<http::string_body>& message;  // the head; the body is empty until `body` has read it
    RequestBody& body;
    std::optional<boost::asio::ip::address> peer;  // the connection's peer, when the server recorded it
};

// The request target's path as the layers compare it: the raw bytes before the first "?" (for an absolute-form
// target, the part after the authority); "/" when that is empty.
[[nodiscard]] std::string_view request_path(std::string_view target);

// What a route's handler receives.
struct RouteContext {
    ServerState const& state;
    IncomingRequest& request;
    // The path's values for the route's "{name}" and "{*name}" segments, as raw (still percent-encoded) bytes.
    std::vector<std::pair<std::string_view, std::string_view>> params;

    // The value bound to `name`, empty when the route has no such segment.
    [[nodiscard]] std::string_view param(std::string_view name) const;
};

}  // namespace zolk::server
