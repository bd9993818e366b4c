// What the running desktop instance does with a request handed over by a second start: show its main window, or
// open a link in the built-in browser. The answer says whether the request was carried out, so a second start
// whose request was refused becomes a desktop instance itself instead of losing it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zolk::desktop {

struct HandOverActions {
    // True once the program has begun to quit.
    std::function<bool()> app_exiting;
    std::function<void()> show_main_window;
    // Queues the link for the built-in browser and brings the window forward; false when the core is not there
    // (it never started, or has already gone) or it refused the link.
    std::function<bool(std::string const& link)> deliver_outside_link;
};

// `message` is "zolk:show" or a link in its normal form (as the listener passes them). While the program quits,
// both are refused: the window is about to go, and a link queued now would be dropped with the core.
[[nodiscard]] bool carry_out_hand_over(HandOverActions const& actions, std::string_view message);

}  // namespace zolk::desktop
