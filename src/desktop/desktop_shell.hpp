// The desktop application as the rest of the program reaches it: the main window and the tray (main thread only),
// the core service and the interface zoom store (set during the set-up, before the local server serves, and only
// read afterwards), and the operations on the main window that several entry points share: show, hide, zoom and the
// request to quit.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/interface_zoom.hpp"
#include "desktop/main_window.hpp"
#include "desktop/tray.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/forward.hpp"

namespace zolk::desktop {

struct ShellOptions {
    std::string version_text;
    std::string bundle_identifier;
    std::filesystem::path home;  // the data root; the daily log lies under it
    // Asks the application to end (main thread): the run-event handler decides whether it may.
    std::function<void()> end_application;
};

inline constexpr std::string_view kZoomEventScript = "window.dispatchEvent(new CustomEvent('zolk-interface-zoom'))";
inline constexpr std::string_view kExitBusyEventScript = "window.dispatchEvent(new CustomEvent('zolk-exit-busy'))";

class DesktopShell {
public:
    explicit DesktopShell(ShellOptions options);
    ~DesktopShell();

    [[nodiscard]] std::string const& version_text() const { return m_options.version_text; }
    [[nodiscard]] std::string const& bundle_identifier() const { return m_options.bundle_identifier; }
    [[nodiscard]] std::filesystem::path const& home() const { return m_options.home; }

    // --- Set during the set-up; any thread reads them. ---
    void set_service(std::shared_ptr<service::Service> service);
    [[nodiscard]] std::shared_ptr<service::Service> service() const;
    void set_zoom_store(std::shared_ptr<WindowZoomStore> store);
    [[nodiscard]] std::shared_ptr<WindowZoomStore> zoom_store() const;

    // --- Main thread only. ---
    void set_main_window(std::unique_ptr<MainWindow> window);
    [[nodiscard]] MainWindow* main_window() { return m_main_window.get(); }
    // Destroys the main window (its web view's processes end with it).
    void close_main_window();
    void set_tray(std::unique_ptr<Tray> tray);
    void drop_tray();
    void show_main_window();
    void hide_main_window();
    // Sets the main web view's zoom; a factor it took becomes the process-wide zoom; the page is told either way.
    void apply_interface_zoom(double factor);
    // Applies the stored zoom of the main window, when the store is there.
    void restore_interface_zoom();
    // Refused while an update is being applied or work is in progress: the window comes forward and the page is told.
    // Otherwise the application is asked to end.
    void request_quit();

    // --- Any thread. ---
    // Stores the factor for the main window and applies it. Errors: window_unavailable (no zoom store, generic
    // sentence), invalid_zoom.
    [[nodiscard]] Result<double> change_interface_zoom(double factor);
    // The stored step a zoom command leads to, applied; none when the store is missing or the text is no command.
    [[nodiscard]] std::optional<Result<double>> zoom_window_action(std::string_view action);

    // A later start's request: "zolk:show" brings the main window forward; a link for the built-in browser is
    // refused, as that browser is not part of this program yet. False also without the core or while exiting.
    [[nodiscard]] bool answer_hand_over(std::string_view message);

    // Writes a line of the desktop to the daily log: "source" "desktop", the event, the level and `fields`.
    void log(std::string_view event, std::string_view level, Json fields = Json::object()) const;

private:
    ShellOptions m_options;
    mutable std::mutex m_lock;
    std::shared_ptr<service::Service> m_service;      // guarded by m_lock
    std::shared_ptr<WindowZoomStore> m_zoom_store;    // guarded by m_lock
    std::unique_ptr<MainWindow> m_main_window;        // main thread
    std::unique_ptr<Tray> m_tray;                     // main thread
};

}  // namespace zolk::desktop
