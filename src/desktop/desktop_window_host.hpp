// The desktop's `WindowHost`: how the core asks about the main window and acts on it. Each operation is called from
// a blocking worker of the core, sends its window requests to the main thread and waits for the answer there.
#pragma once

#include <memory>

#include "window_host/window_host.hpp"

namespace zolk::desktop {

class DesktopShell;

// Whether the edition is registered as a browser and is the default one, read from the desktop entry and the
// person's MIME associations (`name`, `registered`, `is_default`).
[[nodiscard]] Json default_browser_status(std::string_view bundle_identifier);

class DesktopWindowHost final : public window_host::WindowHost {
public:
    explicit DesktopWindowHost(std::shared_ptr<DesktopShell> shell);

    // Errors: window_unavailable.
    [[nodiscard]] Result<Json> window_state() override;
    // The zoom commands, "quit", "close", "minimize", "toggle_maximize", "drag" and "reload_interface"; the actions of
    // parts not built answer not_available. Errors: window_unavailable, invalid_window_action, invalid_zoom,
    // not_available.
    [[nodiscard]] Result<Json> window_action(std::string_view action) override;
    // Errors: update_applying, not_available (the authorization-link checks are not built, so nothing is opened).
    [[nodiscard]] Result<Json> open_in_default_browser(std::string_view url) override;
    // Errors: update_applying, stale_login, ceremony_unavailable, invalid_auth_response, default_browser_unavailable.
    [[nodiscard]] Result<Json> begin_engine_login(std::string_view login_id) override;
    // Errors: window_unavailable, invalid_zoom.
    [[nodiscard]] Result<Json> set_interface_zoom(double zoom) override;
    // Errors: capture_unavailable, capture_minimized.
    [[nodiscard]] Result<window_host::CapturedImage> capture_main_window() override;

private:
    std::shared_ptr<DesktopShell> m_shell;
};

}  // namespace zolk::desktop
