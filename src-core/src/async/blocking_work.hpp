// Blocking work (SQLite reads and writes, file reads, fsync, a wait on a store's lock) run from a coroutine. The
// program has one pool for it, the runtime's: each io thread of a runtime knows its runtime's pool, so a coroutine
// anywhere in the core reaches the pool without it being handed down. Every store call made from a coroutine goes
// through here; test builds abort a store statement run on an io thread (foundation/thread_role.hpp).
#pragma once

#include <type_traits>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zolk::async {

// The blocking pool of the runtime whose io thread calls; empty on any other thread (the pool's own threads, worker
// threads, a test's thread that runs an io_context by itself).
[[nodiscard]] boost::asio::any_io_executor const& blocking_pool_of_this_thread() noexcept;

// Only the runtime, as each of its io threads starts.
void set_blocking_pool_of_this_thread(boost::asio::any_io_executor pool) noexcept;

// Runs `work` off the io threads and answers its result in the awaiting coroutine, which resumes on its own
// executor; an exception thrown by `work` is rethrown there. Called on a runtime's io thread, `work` runs on that
// runtime's blocking pool; called on any other thread, it is already off the io threads and runs inline. `work`
// lives in this frame until it has run, so it may hold references into the caller's frame.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> run_blocking(F work)
{
    using Value = std::invoke_result_t<F&>;
    auto const& pool = blocking_pool_of_this_thread();
    if (!pool)
        co_return work();
    co_return co_await boost::asio::co_spawn(
        pool, [&work]() -> boost::asio::awaitable<Value> { co_return work(); }, boost::asio::use_awaitable);
}

}  // namespace zolk::async
