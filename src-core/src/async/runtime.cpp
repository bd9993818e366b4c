#include "async/runtime.hpp"

#include <algorithm>
#include <pthread.h>
#include <string>
#include <system_error>

#include "async/blocking_work.hpp"
#include "foundation/thread_role.hpp"

namespace zolk::async {

namespace {

void name_current_thread(std::size_t number)
{
    // Linux keeps at most 15 characters; "zolk-async-" leaves four digits.
    std::string const name = "zolk-async-" + std::to_string(number);
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace

Runtime::Runtime(RuntimeOptions options)
    : m_io_thread_count(std::max<std::size_t>(options.io_threads, 1))
    , m_io(static_cast<int>(m_io_thread_count))
    , m_blocking(std::max<std::size_t>(options.blocking_threads, 1))
{
}

Result<std::unique_ptr<Runtime>> Runtime::start(RuntimeOptions options)
{
    std::unique_ptr<Runtime> runtime;
    try {
        runtime.reset(new Runtime(options));
        runtime->m_keep_running.emplace(runtime->m_io.get_executor());
        runtime->m_io_threads.reserve(runtime->m_io_thread_count);
        for (std::size_t number = 1; number <= runtime->m_io_thread_count; ++number) {
            runtime->m_io_threads.emplace_back([io = &runtime->m_io, pool = runtime->blocking_executor(), number] {
                name_current_thread(number);
                set_thread_role(ThreadRole::io);
                set_blocking_pool_of_this_thread(pool);
                io->run();
            });
        }
    } catch (std::system_error const&) {
        // The threads already started are stopped and joined by the destructor.
        return std::unexpected(io_error());
    }
    return runtime;
}

Runtime::~Runtime()
{
    stop();
}

void Runtime::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_keep_running.reset();
    m_io.stop();
    for (auto& thread : m_io_threads)
        thread.join();
    m_io_threads.clear();
    // Not stop(): blocking jobs already queued (a write batch, an fsync) are finished rather than dropped.
    m_blocking.join();
}

}  // namespace zolk::async
