// The notification-area icon (id `zolk`, tooltip "Zolk") with its two entries, "Abrir Zolk" and "Salir de Zolk".
// Closing the main window only hides it, so this is how the person brings Zolk back or quits it. A desktop without
// a tray host still gets the icon object; the absence is reported, never a start failure.
//
// Lives on the main thread; its handlers run there.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/result.hpp"

namespace zolk::desktop {

struct TrayOptions {
    std::function<void()> on_open;  // "Abrir Zolk"
    std::function<void()> on_quit;  // "Salir de Zolk"
    // "tray.unavailable" when no tray host listens (the reason), "tray.connected" when one appears.
    std::function<void(std::string const& event, std::string const& detail)> on_event;
};

class Tray {
public:
    // Errors: tray_failed (the menu or the icon could not be made).
    [[nodiscard]] static Result<std::unique_ptr<Tray>> build(TrayOptions options);

    Tray(Tray const&) = delete;
    Tray& operator=(Tray const&) = delete;
    ~Tray();

    struct Parts;

private:
    explicit Tray(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> m_parts;
};

}  // namespace zolk::desktop
