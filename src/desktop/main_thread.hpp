// Reaching the thread of the window event loop (the main thread, owner of GLib's default main context) from any
// other thread. GTK and WebKit objects are touched there only.
#pragma once

#include <chrono>
#include <functional>

namespace zolk::desktop {

// Queues `work` to run on the main thread and returns at once. Dropped unrun if the loop has ended.
void post_to_main_thread(std::function<void()> work);

// Runs `work` on the main thread and waits for it to finish, at most `timeout`; on the main thread itself it runs at
// once. False when it did not finish in time (it may still run later: capture nothing by reference).
[[nodiscard]] bool run_on_main_thread(std::function<void()> work, std::chrono::milliseconds timeout);

}  // namespace zolk::desktop
