#include "async/broadcast.hpp"

#include <algorithm>
#include <cassert>
#include <chrono>

#include <boost/asio/this_coro.hpp>

#include "async/waiter.hpp"

namespace zolk::async::detail {

namespace asio = boost::asio;

BroadcastCore::BroadcastCore(std::size_t capacity) : m_ring(capacity)
{
    assert(capacity > 0 && "a broadcast channel holds at least one value");
}

std::size_t BroadcastCore::send(std::shared_ptr<void const> value)
{
    std::shared_ptr<void const> dropped;  // released after the lock: the last reference may be costly to free
    std::lock_guard const lock(m_mutex);
    if (m_closed)
        return 0;
    dropped = std::exchange(m_ring[m_next % m_ring.size()], std::move(value));
    ++m_next;
    for (auto const& waiter : m_waiting)
        waiter->wake();
    m_waiting.clear();
    return m_subscribers;
}

void BroadcastCore::close()
{
    std::lock_guard const lock(m_mutex);
    m_closed = true;
    for (auto const& waiter : m_waiting)
        waiter->wake();
    m_waiting.clear();
}

std::uint64_t BroadcastCore::subscribe()
{
    std::lock_guard const lock(m_mutex);
    ++m_subscribers;
    return m_next;
}

void BroadcastCore::unsubscribe() noexcept
{
    std::lock_guard const lock(m_mutex);
    --m_subscribers;
}

std::size_t BroadcastCore::subscriber_count() const
{
    std::lock_guard const lock(m_mutex);
    return m_subscribers;
}

std::optional<BroadcastCore::Item> BroadcastCore::take_locked(std::uint64_t& cursor)
{
    std::uint64_t const capacity = m_ring.size();
    std::uint64_t const oldest = m_next > capacity ? m_next - capacity : 0;
    if (cursor < oldest) {
        Lagged const lagged{oldest - cursor};
        cursor = oldest;
        return Item{lagged};
    }
    if (cursor < m_next)
        return Item{m_ring[cursor++ % capacity]};
    if (m_closed)
        return Item{Closed{}};
    return std::nullopt;
}

std::optional<BroadcastCore::Item> BroadcastCore::try_receive(std::uint64_t& cursor)
{
    std::lock_guard const lock(m_mutex);
    return take_locked(cursor);
}

asio::awaitable<BroadcastCore::Item> BroadcastCore::receive(std::uint64_t& cursor)
{
    {
        std::lock_guard const lock(m_mutex);
        if (auto item = take_locked(cursor))
            co_return std::move(*item);
    }
    auto const executor = co_await asio::this_coro::executor;
    for (;;) {
        auto const waiter = std::make_shared<Waiter>(executor, std::chrono::steady_clock::time_point::max());
        {
            std::lock_guard const lock(m_mutex);
            if (auto item = take_locked(cursor))
                co_return std::move(*item);
            m_waiting.push_back(waiter);
        }
        OnExit const leave([&] {
            std::lock_guard const lock(m_mutex);
            std::erase(m_waiting, waiter);
        });
        co_await waiter->wait(m_mutex);
    }
}

}  // namespace zolk::async::detail
