// What a handler of the path router sees while one request runs, and the shape every handler has. The router
// (api_path_router.hpp) matches the path, applies the caller rule and the body contract of the route's row, and
// then calls the row's handler; the handler applies the rest of its route's checks and runs its operation.
#pragma once

#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/dispatch/caller_kind.hpp"
#include "service/forward.hpp"

namespace zolk::service {

struct RouteRequest {
    Service& service;
    std::string_view path;  // exactly as received
    Json const& body;       // any JSON value, lent for the request
    CallerKind caller;      // person: the interface or the phone; agent: chat tools and background loops
    std::vector<std::string_view> segments;  // the path cut at every "/", the empty first piece kept

    [[nodiscard]] bool from_person() const { return caller == CallerKind::person; }
};

// A request of the per-chat form /api/v2/chats/{chat_id}/{action}: the frame has read the chat first.
struct ChatRouteRequest {
    RouteRequest const& request;
    std::string_view chat_id;  // segment 4
    Json const& chat;          // the chat's record as read_chat answered it
};

using RouteHandler = boost::asio::awaitable<Result<Json>> (*)(RouteRequest const&);
using ChatRouteHandler = boost::asio::awaitable<Result<Json>> (*)(ChatRouteRequest const&);

}  // namespace zolk::service
