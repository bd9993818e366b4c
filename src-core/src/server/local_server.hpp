// The local HTTP server: the one door through which the interface, mod panels, mod scripts and local hook senders
// reach the core. It listens on the IPv4 loopback address only; the running program uses port 4318, tests an
// ephemeral port. Starting is two steps, as the desktop setup runs them: bind the listener (a port that cannot be
// bound ends the start), then build the router and serve until the stop signal.
//
// Each connection is one coroutine on a strand of its own, which owns its socket: a timeout before each read, a
// parser per request, one answer written at a time; a streamed answer (an event stream) is the connection's last.
// Stopping closes the listener at once; connections finish the request they are in and then close, idle ones close
// immediately, and streamed answers end where they stand.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "foundation/result.hpp"
#include "server/forward.hpp"
#include "server/server_slots.hpp"
#include "server/server_state.hpp"
#include "service/forward.hpp"

namespace zolk::server {

// The port of the running program.
inline constexpr std::uint16_t kLocalServerPort = 4318;

struct ServerSettings {
    std::chrono::milliseconds header_timeout{30'000};  // waiting for a request head, an idle keep-alive included
    std::chrono::milliseconds body_timeout{120'000};   // reading one request body
    std::chrono::milliseconds write_timeout{120'000};  // writing one answer
};

struct RouterOptions {
    std::shared_ptr<service::Service> service;
    std::filesystem::path interface_folder;
    std::uint16_t port = kLocalServerPort;
    ViewerStart ensure_viewer{};
    // The desktop's main window; also put in the process-wide slot. None: no window in this process.
    std::shared_ptr<window_host::WindowHost> window_host{};
};

// Does the start-up work of the server and builds its router: records the port (the first build of the process
// wins), makes the server state with fresh tokens, and sets up the routes, the interface-file fallback, the body
// limits and the guard.
[[nodiscard]] std::shared_ptr<Router> build_api_router(RouterOptions options);

// The router of the running program: the interface folder is "ui-dist" inside `runtime_folder` (the folder of the
// executable). It neither binds nor serves.
[[nodiscard]] std::shared_ptr<Router> start_local_server(std::shared_ptr<service::Service> service,
                                                         std::filesystem::path const& runtime_folder,
                                                         std::uint16_t port);

// A listening TCP socket on 127.0.0.1.
class LocalListener {
public:
    // Binds 127.0.0.1:`port` (0: an ephemeral port) and listens. Nothing else is tried: no other port, no other
    // address. Errors: io_error (the port is taken or the bind is refused).
    [[nodiscard]] static Result<LocalListener> bind(boost::asio::any_io_executor executor, std::uint16_t port);

    LocalListener(LocalListener&&) noexcept;
    LocalListener& operator=(LocalListener&&) noexcept;
    ~LocalListener();

    // The bound port (the chosen one when 0 was asked for).
    [[nodiscard]] std::uint16_t port() const;

    class Impl;
    [[nodiscard]] Impl& impl() { return *m_impl; }

private:
    explicit LocalListener(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// Serves the listener with the router until the stop signal (a sent value, or the sender's disappearance), then
// stops accepting and ends once every open connection has finished its request.
[[nodiscard]] boost::asio::awaitable<void> serve_local(LocalListener listener, std::shared_ptr<Router const> router,
                                                       StopReceiver stop, ServerSettings settings = {});

}  // namespace zolk::server
