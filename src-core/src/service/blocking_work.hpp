// Blocking store work (SQLite reads and writes, the engine event sync under its lock) run from a coroutine: on the
// service's blocking pool, resuming the caller on its own executor, so an io thread never waits on a disk or a
// lock; inline when the service has no pool (tests that run everything on one thread).
#pragma once

#include <type_traits>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "service/service.hpp"

namespace zolk::service {

template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> off_io_thread(Service& service, F work)
{
    using Value = std::invoke_result_t<F&>;
    if (!service.blocking_executor)
        co_return work();
    co_return co_await boost::asio::co_spawn(
        service.blocking_executor, [&work]() -> boost::asio::awaitable<Value> { co_return work(); },
        boost::asio::use_awaitable);
}

}  // namespace zolk::service
