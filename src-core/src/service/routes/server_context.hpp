// What the local server lends the service with each request it hands over: facts of the server, not of the request.
#pragma once

#include <memory>
#include <string_view>

namespace zolk::window_host {
class WindowHost;
}

namespace zolk::service {

struct ServerContext {
    std::string_view csrf_token;  // this run's CSRF token, which the bootstrap read hands the interface
    std::shared_ptr<window_host::WindowHost> window_host;  // the desktop's main window; none without one
};

}  // namespace zolk::service
