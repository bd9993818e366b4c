// A one-shot channel: one value, sent once, awaited with a deadline.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "async/channel_signals.hpp"

namespace zolk::async {

namespace detail {

class Waiter;

// The untyped state behind OneShot<T>: the value travels as an owning pointer. Thread-safe.
class OneShotCore {
public:
    using Item = std::variant<std::shared_ptr<void>, TimedOut, Closed>;

    // False when a value was already sent, or the receiver is gone (the value is then dropped).
    bool send(std::shared_ptr<void> value);
    void drop_sender() noexcept;
    void drop_receiver() noexcept;
    // One receive at a time.
    boost::asio::awaitable<Item> receive_for(std::chrono::steady_clock::duration timeout);

private:
    // With m_mutex held: the value, Closed, or nothing yet.
    std::optional<Item> take_locked();

    std::mutex m_mutex;
    std::shared_ptr<void> m_value;
    bool m_sent = false;
    bool m_sender_gone = false;
    bool m_receiver_gone = false;
    std::shared_ptr<Waiter> m_waiter;  // the receiver, while it waits
};

}  // namespace detail

// A one-shot channel made of a Sender that sets the value once and a Receiver that awaits it with a deadline.
// Destroying the Sender without sending closes the channel. Sender and Receiver may live on different threads.
template <class T>
class OneShot {
public:
    using Received = std::variant<T, TimedOut, Closed>;

    class Sender {
    public:
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&& other) noexcept
        {
            if (this != &other) {
                drop();
                m_core = std::move(other.m_core);
            }
            return *this;
        }
        Sender(Sender const&) = delete;
        Sender& operator=(Sender const&) = delete;
        ~Sender() { drop(); }

        // Sets the value and wakes the receiver. Refused (false) when a value was already sent or the receiver
        // is gone; the value is then dropped.
        bool send(T value) { return m_core && m_core->send(std::make_shared<T>(std::move(value))); }

    private:
        friend class OneShot;
        explicit Sender(std::shared_ptr<detail::OneShotCore> core) : m_core(std::move(core)) {}
        void drop() noexcept
        {
            if (m_core)
                std::exchange(m_core, nullptr)->drop_sender();
        }

        std::shared_ptr<detail::OneShotCore> m_core;
    };

    class Receiver {
    public:
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&& other) noexcept
        {
            if (this != &other) {
                drop();
                m_core = std::move(other.m_core);
            }
            return *this;
        }
        Receiver(Receiver const&) = delete;
        Receiver& operator=(Receiver const&) = delete;
        ~Receiver() { drop(); }

        // The value; TimedOut when `timeout` passes first; Closed when the sender went away without sending (or
        // the value was already taken). A cancelled receive throws boost::system::system_error(operation_aborted)
        // and leaves a value in place.
        boost::asio::awaitable<Received> receive_for(std::chrono::steady_clock::duration timeout)
        {
            auto item = co_await m_core->receive_for(timeout);
            if (std::holds_alternative<TimedOut>(item))
                co_return Received{TimedOut{}};
            if (std::holds_alternative<Closed>(item))
                co_return Received{Closed{}};
            auto value = std::static_pointer_cast<T>(std::get<std::shared_ptr<void>>(std::move(item)));
            co_return Received{std::in_place_index<0>, std::move(*value)};
        }

    private:
        friend class OneShot;
        explicit Receiver(std::shared_ptr<detail::OneShotCore> core) : m_core(std::move(core)) {}
        void drop() noexcept
        {
            if (m_core)
                std::exchange(m_core, nullptr)->drop_receiver();
        }

        std::shared_ptr<detail::OneShotCore> m_core;
    };

    [[nodiscard]] static std::pair<Sender, Receiver> create()
    {
        auto core = std::make_shared<detail::OneShotCore>();
        return {Sender(core), Receiver(core)};
    }
};

}  // namespace zolk::async
