// The core's view of the desktop's main window. The core has no window of its own: the desktop program builds one
// `WindowHost` once the service exists and hands it to the local server, which also puts it in the process-wide slot
// so that code without the server's state (the chat tools) can reach it. Every operation is synchronous for its
// caller; run them from a blocking worker, never from an io thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "window_host/window_host_errors.hpp"

namespace zolk::window_host {

// The main window as it is on screen: width × height pixels of 4 bytes (red, green, blue, alpha; alpha always 255).
struct CapturedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

class WindowHost {
public:
    virtual ~WindowHost() = default;

    // The main window's state object. Errors: window_unavailable.
    [[nodiscard]] virtual Result<Json> window_state() = 0;
    // Carries out a named window action of the interface. Errors: invalid_window_action, window_unavailable,
    // window_busy.
    [[nodiscard]] virtual Result<Json> window_action(std::string_view action) = 0;
    // Opens a link in the person's default browser. Errors: update_applying, default_browser_unavailable.
    [[nodiscard]] virtual Result<Json> open_in_default_browser(std::string_view url) = 0;
    // Opens the sign-in page of a pending engine login in the person's default browser. Errors: update_applying,
    // stale_login, invalid_auth_response, default_browser_unavailable.
    [[nodiscard]] virtual Result<Json> begin_engine_login(std::string_view login_id) = 0;
    // Applies an interface zoom factor and answers the window state. Errors: window_unavailable.
    [[nodiscard]] virtual Result<Json> set_interface_zoom(double zoom) = 0;
    // Errors: capture_minimized, capture_unavailable.
    [[nodiscard]] virtual Result<CapturedImage> capture_main_window() = 0;
};

// The process-wide slot: replaces its content, releasing any earlier host (none empties it).
void set_window_host(std::shared_ptr<WindowHost> host);
// The stored host, or none. A caller that finds none answers `no_window_host_error()` (window_host_errors.hpp).
[[nodiscard]] std::shared_ptr<WindowHost> window_host();

}  // namespace zolk::window_host
