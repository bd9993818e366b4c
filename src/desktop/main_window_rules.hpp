// What the main window is made of and what it may do, as plain values and checks the window code applies: its label,
// address, title, size and place on the primary monitor, colour, and the rules for navigation and new windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zolk::desktop {

inline constexpr std::string_view kMainWindowLabel = "zolk";
inline constexpr int kMinimumWindowWidth = 800;
inline constexpr int kMinimumWindowHeight = 600;

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};
// Behind the window and its web view before the page paints.
inline constexpr Rgb kMainWindowBackground{6, 11, 20};

// "http://127.0.0.1:" and the port and "/".
[[nodiscard]] std::string main_window_address(std::uint16_t port);
// "Zolk · " and the version text.
[[nodiscard]] std::string main_window_title(std::string_view version_text);

// A navigation of the main window goes through only to the local server: scheme exactly "http", host exactly
// "127.0.0.1", and an explicit port equal to the server's.
[[nodiscard]] bool main_window_navigation_allowed(std::string_view address, std::uint16_t port);

// Whether a new-window request of the page is the engine vendor's sign-in page (https on `sign_in_host`, a path
// under "/codex/"), which goes to the person's own browser. Every new window is refused either way.
[[nodiscard]] bool is_engine_sign_in_page(std::string_view address, std::string_view sign_in_host);

// The primary monitor, in physical pixels, and its scale factor.
struct MonitorArea {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double scale = 1;
};

// The main window's logical size, and its position when the program places it.
struct WindowPlacement {
    double width = 0;
    double height = 0;
    std::optional<double> x;
    std::optional<double> y;
};

// At most 1280 × 820, 32 smaller than the monitor on each axis and centred on it; never below 800 × 600. Without a
// known monitor: 1280 × 820, placed by the window system.
[[nodiscard]] WindowPlacement main_window_placement(std::optional<MonitorArea> monitor);

// The content rules of the main web view: every load is blocked except those of the local server at `port` and
// the page's own data: and blob: resources. Stands in for a resolver that resolves no other host name.
[[nodiscard]] std::string main_window_content_rules(std::uint16_t port);

}  // namespace zolk::desktop
