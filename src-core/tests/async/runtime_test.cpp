#include "async/runtime.hpp"

#include <memory>
#include <pthread.h>
#include <stdexcept>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>

#include "async/async_mutex.hpp"
#include "async/broadcast.hpp"
#include "async/one_shot.hpp"
#include "async_test_support.hpp"

namespace zolk::async {
namespace {

namespace asio = boost::asio;
using testing::eventually;
using testing::ready;

std::string current_thread_name()
{
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return name;
}

bool is_runtime_thread_name(std::string const& name)
{
    return name.starts_with("zolk-async-");
}

TEST(Runtime, RunsCoroutinesOnNamedThreadsAndBlockingWorkOffThem)
{
    auto runtime = testing::small_runtime();
    struct Seen {
        std::string before, blocking, after;
    };
    auto seen = asio::co_spawn(
        runtime->executor(),
        [&]() -> asio::awaitable<Seen> {
            Seen seen;
            seen.before = current_thread_name();
            seen.blocking = co_await runtime->run_blocking([] { return current_thread_name(); });
            seen.after = current_thread_name();
            co_return seen;
        },
        asio::use_future);
    ASSERT_TRUE(ready(seen));
    auto const names = seen.get();
    EXPECT_TRUE(is_runtime_thread_name(names.before)) << names.before;
    EXPECT_FALSE(is_runtime_thread_name(names.blocking)) << names.blocking;
    EXPECT_TRUE(is_runtime_thread_name(names.after)) << "resumed on " << names.after;

    auto failed = asio::co_spawn(
        runtime->executor(),
        [&]() -> asio::awaitable<void> {
            co_await runtime->run_blocking([] { throw std::runtime_error("disk gone"); });
        },
        asio::use_future);
    ASSERT_TRUE(ready(failed));
    EXPECT_THROW(failed.get(), std::runtime_error);

    runtime->stop();
    runtime->stop();
}

TEST(Runtime, DestroyingItFreesTheCoroutinesStillWaiting)
{
    // The primitives outlive the runtime; the coroutines parked on them must not.
    AsyncMutex mutex;
    auto holder = mutex.try_lock();
    Broadcast<int> broadcast(4);
    auto channel = OneShot<int>::create();
    auto& receiver = channel.second;
    auto const witness = std::make_shared<int>(0);
    {
        auto runtime = testing::small_runtime();
        asio::co_spawn(
            runtime->executor(),
            [&mutex, witness]() -> asio::awaitable<void> { auto guard = co_await mutex.lock(); },
            asio::detached);
        asio::co_spawn(
            runtime->executor(),
            [&broadcast, witness]() -> asio::awaitable<void> {
                auto subscriber = broadcast.subscribe();
                co_await subscriber.receive();
            },
            asio::detached);
        asio::co_spawn(
            runtime->executor(),
            [&receiver, witness]() -> asio::awaitable<void> {
                co_await receiver.receive_for(testing::kGenerousWait);
            },
            asio::detached);
        ASSERT_TRUE(eventually([&] { return mutex.waiter_count() == 1 && broadcast.subscriber_count() == 1; }));
    }
    EXPECT_EQ(witness.use_count(), 1);
    EXPECT_EQ(mutex.waiter_count(), 0u);
    EXPECT_EQ(broadcast.subscriber_count(), 0u);
    holder.reset();
    EXPECT_TRUE(mutex.try_lock());
}

}  // namespace
}  // namespace zolk::async
