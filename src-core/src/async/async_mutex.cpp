#include "async/async_mutex.hpp"

#include <algorithm>
#include <cassert>

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include "async/waiter.hpp"

namespace zolk::async {

namespace asio = boost::asio;
using std::chrono::steady_clock;

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept
{
    if (this != &other) {
        release();
        m_mutex = std::exchange(other.m_mutex, nullptr);
    }
    return *this;
}

void AsyncMutex::Guard::release() noexcept
{
    if (m_mutex)
        std::exchange(m_mutex, nullptr)->unlock();
}

AsyncMutex::~AsyncMutex()
{
    assert(m_waiters.empty() && "an AsyncMutex destroyed while coroutines wait for it");
}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock()
{
    auto guard = co_await acquire(steady_clock::time_point::max());
    // With no deadline, only a cancellation ends the wait without the lock, and acquire() throws for that
    // already; this keeps a filtered cancellation from ever yielding an empty guard.
    if (!guard)
        throw boost::system::system_error(asio::error::operation_aborted);
    co_return std::move(*guard);
}

asio::awaitable<std::optional<AsyncMutex::Guard>> AsyncMutex::lock_for(steady_clock::duration timeout)
{
    return acquire(detail::deadline_after(timeout));
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock()
{
    std::lock_guard const lock(m_mutex);
    if (m_locked)
        return std::nullopt;
    m_locked = true;
    return Guard(*this);
}

std::size_t AsyncMutex::waiter_count() const
{
    std::lock_guard const lock(m_mutex);
    return m_waiters.size();
}

asio::awaitable<std::optional<AsyncMutex::Guard>> AsyncMutex::acquire(steady_clock::time_point deadline)
{
    if (auto guard = try_lock())
        co_return guard;

    auto const waiter = std::make_shared<detail::Waiter>(co_await asio::this_coro::executor, deadline);
    bool queued = false;
    {
        std::lock_guard const lock(m_mutex);
        if (!m_locked) {
            m_locked = true;
        } else {
            m_waiters.push_back(waiter);
            queued = true;
        }
    }
    if (!queued)
        co_return Guard(*this);

    bool owned = false;
    // Timeout, cancellation and destruction of this coroutine all leave through here.
    detail::OnExit const leave([&] {
        if (!owned)
            abandon(*waiter);
    });
    co_await waiter->wait(m_mutex);
    {
        std::lock_guard const lock(m_mutex);
        owned = waiter->woken();
    }
    if (!owned)
        co_return std::nullopt;
    co_return Guard(*this);
}

void AsyncMutex::unlock() noexcept
{
    std::lock_guard const lock(m_mutex);
    hand_over_locked();
}

void AsyncMutex::hand_over_locked() noexcept
{
    if (m_waiters.empty()) {
        m_locked = false;
        return;
    }
    // The waiting coroutine keeps its own reference until it has resumed, so this is never the last one.
    auto next = std::move(m_waiters.front());
    m_waiters.pop_front();
    next->wake();
}

void AsyncMutex::abandon(detail::Waiter const& waiter) noexcept
{
    std::lock_guard const lock(m_mutex);
    if (waiter.woken()) {
        hand_over_locked();
        return;
    }
    auto const found = std::find_if(m_waiters.begin(), m_waiters.end(),
                                    [&](auto const& queued) { return queued.get() == &waiter; });
    if (found != m_waiters.end())
        m_waiters.erase(found);
}

}  // namespace zolk::async
