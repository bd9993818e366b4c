// A lock for coroutines: waiting for it suspends the coroutine instead of blocking its thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

namespace zolk::async {

namespace detail {
class Waiter;
}

// A FIFO lock that a coroutine may hold across co_await. Waiters are served strictly in arrival order: unlocking
// hands the lock straight to the first waiter, so a later try_lock() cannot barge in. Safe to use from any thread
// of a multi-threaded io_context; a waiter resumes through its own executor, never on the unlocking thread.
//
// Cancellation: a waiting coroutine that is cancelled (through its cancellation slot, e.g. by a cancelled parent)
// throws boost::system::system_error(operation_aborted) and never owns the lock; when the lock had already been
// handed to it, it passes on to the next waiter. The mutex must outlive its guards and waiters.
class AsyncMutex {
public:
    // Ownership of the lock; move-only. Destroying (or assigning over) an owning guard unlocks.
    class Guard {
    public:
        Guard(Guard&& other) noexcept : m_mutex(std::exchange(other.m_mutex, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept;
        Guard(Guard const&) = delete;
        Guard& operator=(Guard const&) = delete;
        ~Guard() { release(); }

    private:
        friend class AsyncMutex;
        explicit Guard(AsyncMutex& mutex) : m_mutex(&mutex) {}
        void release() noexcept;

        AsyncMutex* m_mutex;
    };

    AsyncMutex() = default;
    AsyncMutex(AsyncMutex const&) = delete;
    AsyncMutex& operator=(AsyncMutex const&) = delete;
    ~AsyncMutex();

    // Waits as long as it takes.
    boost::asio::awaitable<Guard> lock();
    // Waits at most `timeout`; nothing when it passed first. A waiter that gives up leaves the queue at once.
    boost::asio::awaitable<std::optional<Guard>> lock_for(std::chrono::steady_clock::duration timeout);
    // Never waits: nothing when the lock is held (or promised to a waiter).
    [[nodiscard]] std::optional<Guard> try_lock();

    // Coroutines queued right now; for diagnostics and tests.
    [[nodiscard]] std::size_t waiter_count() const;

private:
    boost::asio::awaitable<std::optional<Guard>> acquire(std::chrono::steady_clock::time_point deadline);
    void unlock() noexcept;
    // With m_mutex held: passes the lock to the first waiter, or frees it.
    void hand_over_locked() noexcept;
    // A waiter that leaves without taking the lock: off the queue, or, when the lock was already handed to it,
    // on to the next one.
    void abandon(detail::Waiter const& waiter) noexcept;

    mutable std::mutex m_mutex;
    bool m_locked = false;
    std::deque<std::shared_ptr<detail::Waiter>> m_waiters;
};

}  // namespace zolk::async
