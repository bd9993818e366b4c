// The parking spot shared by the async primitives: one suspended coroutine waiting for a wake-up or a deadline.
#pragma once

#include <chrono>
#include <mutex>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

namespace zolk::async::detail {

// A coroutine parked on a primitive (a lock queue, a channel). The primitive's own std::mutex guards `woken` and
// every use of the timer. The timer is both the deadline and the wake-up (wake() cancels its wait), so a parked
// coroutine is an ordinary pending operation of its execution context: it resumes through its own executor, never
// on the waker's stack, and shutting the context down destroys it like any other pending wait.
class Waiter {
public:
    Waiter(boost::asio::any_io_executor executor, std::chrono::steady_clock::time_point deadline);

    // With the owner's mutex held. The resumption is posted to the waiter's executor, never run here.
    void wake();
    // With the owner's mutex held.
    [[nodiscard]] bool woken() const { return m_woken; }

    // Suspends until wake() or the deadline, whichever comes first; the owner reads woken() afterwards, under its
    // mutex, to tell which. The wait is started under `owner_mutex`, so a wake that lands between the owner's
    // last check and the wait is not lost. When the coroutine was cancelled, throws
    // boost::system::system_error(operation_aborted), and the owner's cleanup runs as it unwinds.
    boost::asio::awaitable<void> wait(std::mutex& owner_mutex);

private:
    boost::asio::steady_timer m_timer;
    bool m_woken = false;
};

// `timeout` from now, saturated so that a very long timeout means "never" instead of overflowing.
[[nodiscard]] std::chrono::steady_clock::time_point deadline_after(std::chrono::steady_clock::duration timeout);

// Runs `cleanup` when the scope is left in any way: return, exception, or destruction of a suspended coroutine.
template <class F>
class OnExit {
public:
    explicit OnExit(F cleanup) : m_cleanup(std::move(cleanup)) {}
    OnExit(OnExit const&) = delete;
    OnExit& operator=(OnExit const&) = delete;
    ~OnExit() { m_cleanup(); }

private:
    F m_cleanup;
};

}  // namespace zolk::async::detail
