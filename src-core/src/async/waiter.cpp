#include "async/waiter.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace zolk::async::detail {

namespace asio = boost::asio;
using std::chrono::steady_clock;

Waiter::Waiter(asio::any_io_executor executor, steady_clock::time_point deadline)
    : m_timer(std::move(executor), deadline)
{
}

void Waiter::wake()
{
    m_woken = true;
    // Nothing to cancel when the wait has not started yet; wait() then sees m_woken and completes at once.
    m_timer.cancel();
}

asio::awaitable<void> Waiter::wait(std::mutex& owner_mutex)
{
    // as_tuple: wake() ends the wait with operation_aborted, which is not an error here. Cancellation of the
    // coroutine also ends it that way; the cancellation state below tells the two apart.
    auto const token = asio::as_tuple(asio::use_awaitable);
    co_await asio::async_initiate<decltype(token), void(boost::system::error_code)>(
        [this, &owner_mutex](auto handler) {
            std::lock_guard const lock(owner_mutex);
            if (m_woken)
                m_timer.expires_at(steady_clock::time_point{});  // long past: completes at once, through the executor
            m_timer.async_wait(std::move(handler));
        },
        token);

    auto const cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none)
        throw boost::system::system_error(asio::error::operation_aborted);
}

steady_clock::time_point deadline_after(steady_clock::duration timeout)
{
    auto const now = steady_clock::now();
    if (timeout <= steady_clock::duration::zero())
        return now;
    if (timeout > steady_clock::time_point::max() - now)
        return steady_clock::time_point::max();
    return now + timeout;
}

}  // namespace zolk::async::detail
