// The main window (label `zolk`): a frameless GTK window holding one WebKit web view that shows the interface from
// the local server. Its web view keeps its data in a folder of its own, navigates only to the local server, opens no
// window, has WebRTC off and no script-message handler: the page reaches the core through the local API only.
//
// Lives on the main thread: every member is called there. Closing the window hides it; the program goes on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/main_window_rules.hpp"
#include "foundation/result.hpp"

namespace zolk::desktop {

struct MainWindowOptions {
    std::string address;
    std::string title;
    std::uint16_t port = 0;
    WindowPlacement placement;
    std::filesystem::path data_folder;  // the web view's own profile folder
    // A new-window request of the page, after it was refused (the address as the page gave it).
    std::function<void(std::string const&)> on_new_window_request;
    // What the window has to report: "window.loaded" (the page's address), "window.load_failed" and
    // "window.filter_failed" (the reason), "window.navigation_refused" (the address).
    std::function<void(std::string const& event, std::string const& detail)> on_event;
};

// What the window reports about itself; sizes in logical pixels.
struct MainWindowSnapshot {
    double width = 0;
    double height = 0;
    double scale = 1;
    bool maximized = false;
    bool minimized = false;
    bool decorated = false;
};

struct CapturedPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

class MainWindow {
public:
    // Builds the window and its web view and starts loading the address; the window is shown. Errors: window_failed
    // (the web view could not be made).
    [[nodiscard]] static Result<std::unique_ptr<MainWindow>> build(MainWindowOptions options);

    MainWindow(MainWindow const&) = delete;
    MainWindow& operator=(MainWindow const&) = delete;
    // Destroys the window and its web view, which ends the web view's processes.
    ~MainWindow();

    // Un-minimizes, shows and focuses.
    void show();
    void hide();
    // Sets the web view's zoom; false when it was refused.
    bool set_zoom(double factor);
    // Runs a script in the page; its outcome is not waited for.
    void evaluate(std::string const& script);
    [[nodiscard]] MainWindowSnapshot snapshot() const;
    [[nodiscard]] bool visible() const;
    void minimize();
    void toggle_maximize();
    // Starts the window system's move of the window with the pointer.
    void begin_drag();
    void reload();
    // The screen's pixels in the window's rectangle (red, green, blue, alpha 255), rows top to bottom; none when the
    // screen cannot be read or the window has no area on it.
    [[nodiscard]] std::optional<CapturedPixels> capture() const;

    struct Widgets;

private:
    explicit MainWindow(std::unique_ptr<Widgets> widgets);
    std::unique_ptr<Widgets> m_widgets;
};

}  // namespace zolk::desktop
