// Helpers for the async tests: a small real runtime, and waiting for coroutine results without hanging the suite.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "async/runtime.hpp"
#include "foundation/result.hpp"

namespace zolk::async::testing {

// Long enough for anything that must happen on a loaded machine; only reached when something is wrong.
inline constexpr auto kGenerousWait = std::chrono::seconds(20);

inline std::unique_ptr<Runtime> small_runtime()
{
    return must(Runtime::start({.io_threads = 4, .blocking_threads = 2}), "start a test runtime");
}

template <class T>
::testing::AssertionResult ready(std::future<T>& future)
{
    if (future.wait_for(kGenerousWait) == std::future_status::ready)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the coroutine did not finish in time";
}

// Polls `condition` until it holds; false when it never does.
inline bool eventually(std::function<bool()> const& condition)
{
    auto const give_up = std::chrono::steady_clock::now() + kGenerousWait;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace zolk::async::testing
