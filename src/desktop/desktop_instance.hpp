// The desktop instance: this process became the one running Zolk of its edition. It builds the async runtime and
// the application, runs the set-up in its boot phases (core service, local server on 127.0.0.1:4318, hand-over
// listener, tray, main window), runs the window event loop on the main thread until the program quits, and then
// stops the local server and the engine in that order.
#pragma once

#include <optional>
#include <string>

#include "single_instance/edition_identity.hpp"

namespace zolk::desktop {

struct DesktopLaunch {
    std::optional<std::string> startup_link;
    EditionIdentity edition;
};

// Runs the desktop instance to its end on the calling (main) thread. 0 after a normal exit; 1 when the runtime
// cannot be built or the set-up failed ("Zolk desktop host" on standard error); 101 when the application context
// cannot be created.
[[nodiscard]] int run_desktop_instance(DesktopLaunch launch);

}  // namespace zolk::desktop
