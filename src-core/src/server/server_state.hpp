// What every layer and handler of the local server reads: the server's own host text, the two tokens of this run,
// the service, the artifact viewer's start and the desktop's window host. Read-only once built; the handles inside
// are shared.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "foundation/result.hpp"
#include "service/forward.hpp"
#include "service/routes/server_context.hpp"

namespace zolk::window_host {
class WindowHost;
}

namespace zolk::server {

// Starts the artifact viewer server once (later calls answer at once) and gives its port. Empty while the program
// has no viewer to start; the guard then names no frame source.
using ViewerStart = std::function<boost::asio::awaitable<Result<std::uint16_t>>()>;

struct ServerState {
    std::string host;           // "127.0.0.1:" and the port in decimal
    std::string session_token;  // a random version 4 UUID, made at every start
    std::string csrf_token;     // a second one, made right after the session token
    std::shared_ptr<service::Service> service;
    ViewerStart ensure_viewer;
    std::shared_ptr<window_host::WindowHost> window_host;  // none when the program shows no window
};

// What the server lends the service with each request it hands over: views into `state`, which outlives them.
[[nodiscard]] service::ServerContext service_context(ServerState const& state);

// The state of a server on `port`, with tokens of its own.
[[nodiscard]] ServerState make_server_state(std::uint16_t port, std::shared_ptr<service::Service> service,
                                            ViewerStart ensure_viewer);

}  // namespace zolk::server
