#pragma once

#include <chrono>
#include <thread>

namespace zolk::testing {

// Polls `done` every 10 ms until it holds; false when it still does not after 20 seconds. For effects that
// another thread or process brings about at a time the test cannot know.
template <class Condition>
bool eventually(Condition&& done)
{
    auto const give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace zolk::testing
