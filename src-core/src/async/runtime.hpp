// The threads every coroutine of the core runs on, and the pool that keeps blocking work off them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "foundation/result.hpp"

namespace zolk::async {

struct RuntimeOptions {
    // Threads running the shared io_context, named "zolk-async-1", "zolk-async-2", …; at least one.
    std::size_t io_threads = 2;
    // Threads of the pool for blocking work (SQLite batches, fsync); at least one.
    std::size_t blocking_threads = 2;
};

// Owns the one io_context that the core's handlers and coroutines run on, the threads that run it, and a separate
// thread pool for blocking work, so a slow disk never stalls a handler. Stopping stops the io_context (pending
// handlers are not run; parked coroutines are destroyed with the context), joins its threads, then lets the
// blocking work already queued finish and joins that pool. A stopped runtime does not start again. Objects whose
// operations are pending on the runtime must not outlive it.
class Runtime {
public:
    // Starts both pools. Errors: `io_error` when a thread cannot be started.
    [[nodiscard]] static Result<std::unique_ptr<Runtime>> start(RuntimeOptions options);

    Runtime(Runtime const&) = delete;
    Runtime& operator=(Runtime const&) = delete;
    // Stops and joins, as stop(). Never from one of the runtime's own threads.
    ~Runtime();

    // Idempotent; blocks until every thread of both pools has ended. Never from one of the runtime's own threads.
    void stop();

    [[nodiscard]] boost::asio::io_context::executor_type executor() noexcept { return m_io.get_executor(); }
    [[nodiscard]] boost::asio::thread_pool::executor_type blocking_executor() noexcept
    {
        return m_blocking.get_executor();
    }

    // Runs `function` on the blocking pool and resumes the awaiting coroutine through its own executor with the
    // result; an exception thrown by `function` is rethrown in the coroutine.
    template <class F>
    boost::asio::awaitable<std::invoke_result_t<F&>> run_blocking(F function);

private:
    explicit Runtime(RuntimeOptions options);

    std::size_t m_io_thread_count;
    boost::asio::io_context m_io;
    // Declared after m_io so it is destroyed first: its finished jobs post their results to m_io.
    boost::asio::thread_pool m_blocking;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_keep_running;
    std::vector<std::thread> m_io_threads;
    bool m_stopped = false;
};

template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> Runtime::run_blocking(F function)
{
    using Value = std::invoke_result_t<F&>;
    co_return co_await boost::asio::co_spawn(
        m_blocking.get_executor(),
        [function = std::move(function)]() mutable -> boost::asio::awaitable<Value> { co_return function(); },
        boost::asio::use_awaitable);
}

}  // namespace zolk::async
