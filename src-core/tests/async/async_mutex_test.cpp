#include "async/async_mutex.hpp"

#include <atomic>
#include <numeric>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>

#include "async_test_support.hpp"

namespace zolk::async {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::eventually;
using testing::ready;

// Gives other coroutines a chance to run, so a second owner of the lock would show up.
asio::awaitable<void> yield()
{
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

TEST(AsyncMutex, HandsTheLockOverInArrivalOrder)
{
    AsyncMutex mutex;  // declared first, here and below: the runtime and its coroutines go before it
    auto runtime = testing::small_runtime();
    auto holder = mutex.try_lock();
    std::vector<int> order;  // touched only by the lock's owner
    std::vector<std::future<void>> done;
    for (int i = 0; i < 16; ++i) {
        done.push_back(asio::co_spawn(
            runtime->executor(),
            [&, i]() -> asio::awaitable<void> {
                auto guard = co_await mutex.lock();
                order.push_back(i);
                co_await yield();
            },
            asio::use_future));
        ASSERT_TRUE(eventually([&] { return mutex.waiter_count() == static_cast<std::size_t>(i) + 1; }));
    }
    EXPECT_FALSE(mutex.try_lock()) << "a queue of waiters keeps the lock taken";

    holder.reset();
    for (auto& finished : done) {
        ASSERT_TRUE(ready(finished));
        finished.get();
    }
    std::vector<int> expected(16);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(mutex.try_lock());
}

TEST(AsyncMutex, KeepsCoroutinesOnManyThreadsOutOfEachOther)
{
    AsyncMutex mutex;
    auto runtime = testing::small_runtime();
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    int counter = 0;  // guarded by `mutex` alone
    std::vector<std::future<void>> done;
    for (int worker = 0; worker < 8; ++worker) {
        done.push_back(asio::co_spawn(
            runtime->executor(),
            [&, worker]() -> asio::awaitable<void> {
                for (int round = 0; round < 100; ++round) {
                    std::optional<AsyncMutex::Guard> guard;
                    if ((worker + round) % 3 == 0)
                        guard = co_await mutex.lock_for(testing::kGenerousWait);
                    else
                        guard = co_await mutex.lock();
                    if (!guard)
                        continue;
                    if (inside.fetch_add(1) != 0)
                        overlaps.fetch_add(1);
                    int const seen = counter;
                    co_await yield();
                    counter = seen + 1;
                    inside.fetch_sub(1);
                }
            },
            asio::use_future));
    }
    for (auto& finished : done) {
        ASSERT_TRUE(ready(finished));
        finished.get();
    }
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(counter, 800);
}

TEST(AsyncMutex, TryLockFailsWhileHeldAndAMovedGuardUnlocksOnce)
{
    AsyncMutex mutex;
    auto first = mutex.try_lock();
    ASSERT_TRUE(first);
    EXPECT_FALSE(mutex.try_lock());

    auto moved = std::move(*first);
    first.reset();
    EXPECT_FALSE(mutex.try_lock()) << "the moved-from guard must not unlock";

    { auto const dropped = std::move(moved); }
    EXPECT_TRUE(mutex.try_lock());
}

TEST(AsyncMutex, ATimedWaiterGivesUpAndTheWaitersBehindItAreServed)
{
    AsyncMutex mutex;
    auto runtime = testing::small_runtime();
    auto holder = mutex.try_lock();
    auto timed = asio::co_spawn(
        runtime->executor(),
        [&]() -> asio::awaitable<bool> { co_return (co_await mutex.lock_for(50ms)).has_value(); },
        asio::use_future);
    auto patient = asio::co_spawn(
        runtime->executor(), [&]() -> asio::awaitable<void> { auto guard = co_await mutex.lock(); },
        asio::use_future);
    auto timed_patiently = asio::co_spawn(
        runtime->executor(),
        [&]() -> asio::awaitable<bool> {
            co_return (co_await mutex.lock_for(testing::kGenerousWait)).has_value();
        },
        asio::use_future);

    ASSERT_TRUE(ready(timed));
    EXPECT_FALSE(timed.get());
    ASSERT_TRUE(eventually([&] { return mutex.waiter_count() == 2; }));

    holder.reset();
    ASSERT_TRUE(ready(patient));
    ASSERT_TRUE(ready(timed_patiently));
    EXPECT_TRUE(timed_patiently.get());
    EXPECT_EQ(mutex.waiter_count(), 0u);
    EXPECT_TRUE(mutex.try_lock());
}

TEST(AsyncMutex, ACancelledWaiterNeverOwnsTheLockAndTheNextWaiterGetsIt)
{
    enum class CancelWhen { Queued, JustHandedTheLock };
    for (auto const when : {CancelWhen::Queued, CancelWhen::JustHandedTheLock}) {
        SCOPED_TRACE(when == CancelWhen::Queued ? "cancelled while queued" : "cancelled just after the hand-off");
        AsyncMutex mutex;
        auto runtime = testing::small_runtime();
        std::optional<AsyncMutex::Guard> holder = mutex.try_lock();
        // The cancelled coroutine runs on a strand, so the signal is emitted where it runs, as Asio requires.
        auto const strand = asio::make_strand(runtime->executor());
        asio::cancellation_signal cancel;  // after the runtime: its handler holds the strand
        std::atomic<bool> cancelled_owned{false};
        auto cancelled = asio::co_spawn(
            strand,
            [&]() -> asio::awaitable<void> {
                auto guard = co_await mutex.lock();
                cancelled_owned = true;
            },
            asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
        ASSERT_TRUE(eventually([&] { return mutex.waiter_count() == 1; }));
        auto next = asio::co_spawn(
            runtime->executor(), [&]() -> asio::awaitable<void> { auto guard = co_await mutex.lock(); },
            asio::use_future);
        ASSERT_TRUE(eventually([&] { return mutex.waiter_count() == 2; }));

        asio::post(strand, [&] {
            // Handing over first: the cancelled waiter's resumption is already queued behind this handler.
            if (when == CancelWhen::JustHandedTheLock)
                holder.reset();
            cancel.emit(asio::cancellation_type::terminal);
        });
        ASSERT_TRUE(ready(cancelled));
        EXPECT_THROW(cancelled.get(), boost::system::system_error);
        EXPECT_FALSE(cancelled_owned.load());

        if (when == CancelWhen::Queued) {
            EXPECT_EQ(mutex.waiter_count(), 1u);
            holder.reset();
        }
        ASSERT_TRUE(ready(next));
        next.get();
        EXPECT_TRUE(mutex.try_lock());
    }
}

}  // namespace
}  // namespace zolk::async
