// The run-event side of a request to end the program: whether it may end now and, when it may, the exit itself.
// Whoever asked (a signal, the tray, the interface's quit action) went through the shell's quit request first; the
// request is judged again here from the service as it is at this moment, and the exit runs its steps once.
#pragma once

#include <functional>
#include <string_view>

#include "foundation/json.hpp"
#include "service/forward.hpp"

namespace zolk::desktop {

// What the exit does besides the process-wide exiting flag and the local server's stop signal; an empty step is
// skipped.
struct ExitSteps {
    // Waits for the engine's stop (after the local server was told to stop).
    std::function<void()> stop_engine;
    // Ends the main window (its web view's processes end with it) and the tray.
    std::function<void()> close_windows;
    // Ends the window event loop; asked after every request let through, also when the exit had already run.
    std::function<void()> end_loop;
    // Writes a line of the desktop to the daily log.
    std::function<void(std::string_view event, std::string_view level, Json fields)> log;
};

// A request to end the program. With a service, it is refused while an update is being applied or the engine is
// busy: "exit.refused" is logged and nothing else happens (the shell's quit request is what tells the person). Let
// through, the exit runs (see `run_exit_steps`) and the loop is ended. True when it was let through.
bool answer_exit_request(service::Service* service, bool& exited, ExitSteps const& steps);

// The exit, once per `exited` flag: sets the process-wide exiting flag, logs "app.exit", takes the local server's
// stop signal out of its slot and sends it, stops the engine and closes the windows.
void run_exit_steps(bool& exited, ExitSteps const& steps);

}  // namespace zolk::desktop
