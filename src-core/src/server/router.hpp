// The local server's router: the route table with its handlers, the body limits, the interface-file fallback and
// the guard and trace layers around all of them. A request passes, from outside in: the request trace, the guard,
// the body limit (the route's own, or the default one), the route's method filter and its handler; a path that no
// route takes, and a route whose handler is not installed, go to the interface files.
//
// Built once per server start and then only read: any number of requests run through it at once.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "server/answer.hpp"
#include "server/incoming_request.hpp"
#include "server/route_table.hpp"
#include "server/server_state.hpp"

namespace zolk::server {

class Router {
public:
    // The fallback's file reads run on the blocking pool (async/blocking_work.hpp).
    Router(ServerState state, std::filesystem::path interface_folder);

    // Installs the handler of one method of the row with exactly this pattern. False when the table has no such row
    // or the row does not take the method. Only before the router serves.
    bool set_handler(std::string_view pattern, RouteMethod method, RouteHandler handler, BodyUse body);

    // The whole answer to a request (the trace, the guard and everything inside them).
    [[nodiscard]] boost::asio::awaitable<Answer> answer(IncomingRequest& request) const;

    [[nodiscard]] ServerState const& state() const { return m_state; }
    [[nodiscard]] std::filesystem::path const& interface_folder() const { return m_interface_folder; }

private:
    // Everything inside the guard.
    [[nodiscard]] boost::asio::awaitable<Answer> route(IncomingRequest& request) const;
    [[nodiscard]] boost::asio::awaitable<Answer> fallback(IncomingRequest& request) const;

    ServerState m_state;
    std::filesystem::path m_interface_folder;
    std::vector<RouteRow> m_rows;
};

}  // namespace zolk::server
