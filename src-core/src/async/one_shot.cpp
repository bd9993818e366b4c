#include "async/one_shot.hpp"

#include <boost/asio/this_coro.hpp>

#include "async/waiter.hpp"

namespace zolk::async::detail {

namespace asio = boost::asio;

bool OneShotCore::send(std::shared_ptr<void> value)
{
    // A refused value is freed by the caller's frame, after the lock.
    std::lock_guard const lock(m_mutex);
    if (m_sent || m_sender_gone || m_receiver_gone)
        return false;
    m_sent = true;
    m_value = std::move(value);
    if (m_waiter)
        m_waiter->wake();
    return true;
}

void OneShotCore::drop_sender() noexcept
{
    std::lock_guard const lock(m_mutex);
    m_sender_gone = true;
    if (m_waiter)
        m_waiter->wake();
}

void OneShotCore::drop_receiver() noexcept
{
    std::shared_ptr<void> unread;  // freed after the lock
    std::lock_guard const lock(m_mutex);
    m_receiver_gone = true;
    unread = std::move(m_value);
}

std::optional<OneShotCore::Item> OneShotCore::take_locked()
{
    if (m_value)
        return Item{std::move(m_value)};
    if (m_sent || m_sender_gone)
        return Item{Closed{}};
    return std::nullopt;
}

asio::awaitable<OneShotCore::Item> OneShotCore::receive_for(std::chrono::steady_clock::duration timeout)
{
    auto const deadline = deadline_after(timeout);
    {
        std::lock_guard const lock(m_mutex);
        if (auto item = take_locked())
            co_return std::move(*item);
    }
    auto const waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor, deadline);
    {
        std::lock_guard const lock(m_mutex);
        if (auto item = take_locked())
            co_return std::move(*item);
        m_waiter = waiter;
    }
    OnExit const leave([&] {
        std::lock_guard const lock(m_mutex);
        if (m_waiter == waiter)
            m_waiter.reset();
    });
    co_await waiter->wait(m_mutex);
    std::lock_guard const lock(m_mutex);
    if (auto item = take_locked())
        co_return std::move(*item);
    co_return Item{TimedOut{}};
}

}  // namespace zolk::async::detail
