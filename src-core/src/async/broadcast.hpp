// A bounded broadcast channel: one sender, any number of subscribers, each with its own place in the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/channel_signals.hpp"

namespace zolk::async {

namespace detail {

class Waiter;

// The untyped ring behind Broadcast<T>: values are shared pointers to immutable objects, so a value sent once is
// read by every subscriber without a copy. Thread-safe.
class BroadcastCore {
public:
    using Item = std::variant<std::shared_ptr<void const>, Lagged, Closed>;

    explicit BroadcastCore(std::size_t capacity);

    // Never waits: when the ring is full the oldest value is dropped. Answers how many subscribers exist now.
    std::size_t send(std::shared_ptr<void const> value);
    void close();
    // Answers the new subscriber's starting cursor: the next value sent.
    [[nodiscard]] std::uint64_t subscribe();
    void unsubscribe() noexcept;
    [[nodiscard]] std::size_t subscriber_count() const;
    // One receive per subscriber at a time; `cursor` belongs to the caller.
    boost::asio::awaitable<Item> receive(std::uint64_t& cursor);
    // Never waits: the next item for `cursor`, or nothing while there is none.
    [[nodiscard]] std::optional<Item> try_receive(std::uint64_t& cursor);

private:
    // With m_mutex held: the next item for `cursor`, or nothing yet.
    std::optional<Item> take_locked(std::uint64_t& cursor);

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<void const>> m_ring;  // value number n sits at n % capacity
    std::uint64_t m_next = 0;                         // number of the next value sent
    std::size_t m_subscribers = 0;
    bool m_closed = false;
    std::vector<std::shared_ptr<Waiter>> m_waiting;  // subscribers parked in receive()
};

}  // namespace detail

// A bounded broadcast channel. This object is the sending side: send() never waits, and when the ring of
// `capacity` values is full it drops the oldest, so a slow subscriber loses values instead of slowing the sender.
// Each Subscriber sees the values sent after it subscribed, in order; one that falls more than `capacity` values
// behind is told how many it missed (Lagged) and goes on from the oldest value still held. Destroying the sender
// closes the channel: subscribers take what is left, then receive Closed. Every value is shared, immutable, by all
// subscribers. send() may be called from any thread; a Subscriber is used by one coroutine at a time.
template <class T>
class Broadcast {
public:
    using Received = std::variant<std::shared_ptr<T const>, Lagged, Closed>;

    class Subscriber {
    public:
        Subscriber(Subscriber&& other) noexcept
            : m_core(std::move(other.m_core)), m_cursor(other.m_cursor)
        {
        }
        Subscriber& operator=(Subscriber&& other) noexcept
        {
            if (this != &other) {
                leave();
                m_core = std::move(other.m_core);
                m_cursor = other.m_cursor;
            }
            return *this;
        }
        Subscriber(Subscriber const&) = delete;
        Subscriber& operator=(Subscriber const&) = delete;
        ~Subscriber() { leave(); }

        // What receive() would answer now, or nothing instead of waiting; for draining what has piled up.
        [[nodiscard]] std::optional<Received> try_receive()
        {
            auto item = m_core->try_receive(m_cursor);
            if (!item)
                return std::nullopt;
            return received(std::move(*item));
        }

        // The next value, Lagged, or Closed; waits while there is nothing new. A cancelled receive throws
        // boost::system::system_error(operation_aborted) and loses nothing: the next receive takes the same value.
        boost::asio::awaitable<Received> receive()
        {
            auto item = co_await m_core->receive(m_cursor);
            co_return received(std::move(item));
        }

    private:
        friend class Broadcast;
        explicit Subscriber(std::shared_ptr<detail::BroadcastCore> core)
            : m_core(std::move(core)), m_cursor(m_core->subscribe())
        {
        }
        static Received received(detail::BroadcastCore::Item item)
        {
            if (auto const* lagged = std::get_if<Lagged>(&item))
                return Received{*lagged};
            if (std::holds_alternative<Closed>(item))
                return Received{Closed{}};
            return Received{std::static_pointer_cast<T const>(std::get<std::shared_ptr<void const>>(std::move(item)))};
        }
        void leave() noexcept
        {
            if (m_core)
                std::exchange(m_core, nullptr)->unsubscribe();
        }

        std::shared_ptr<detail::BroadcastCore> m_core;
        std::uint64_t m_cursor;  // number of the next value this subscriber takes
    };

    // `capacity` is at least one.
    explicit Broadcast(std::size_t capacity) : m_core(std::make_shared<detail::BroadcastCore>(capacity)) {}
    Broadcast(Broadcast&&) noexcept = default;
    Broadcast& operator=(Broadcast&& other) noexcept
    {
        if (this != &other) {
            close();
            m_core = std::move(other.m_core);
        }
        return *this;
    }
    Broadcast(Broadcast const&) = delete;
    Broadcast& operator=(Broadcast const&) = delete;
    ~Broadcast() { close(); }

    // Offers `value` to the current subscribers; answers how many there are (a value nobody takes is dropped
    // when the ring wraps).
    std::size_t send(T value) { return m_core->send(std::make_shared<T const>(std::move(value))); }
    [[nodiscard]] Subscriber subscribe() { return Subscriber(m_core); }
    [[nodiscard]] std::size_t subscriber_count() const { return m_core->subscriber_count(); }

private:
    void close()
    {
        if (m_core)
            std::exchange(m_core, nullptr)->close();
    }

    std::shared_ptr<detail::BroadcastCore> m_core;
};

}  // namespace zolk::async
