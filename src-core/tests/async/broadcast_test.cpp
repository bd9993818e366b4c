#include "async/broadcast.hpp"

#include <optional>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "async_test_support.hpp"

namespace zolk::async {
namespace {

namespace asio = boost::asio;
using testing::ready;

using Received = Broadcast<int>::Received;

// Takes `count` items off `subscriber` on the runtime.
std::future<std::vector<Received>> receive_n(Runtime& runtime, Broadcast<int>::Subscriber& subscriber, int count)
{
    return asio::co_spawn(
        runtime.executor(),
        [&subscriber, count]() -> asio::awaitable<std::vector<Received>> {
            std::vector<Received> items;
            for (int i = 0; i < count; ++i)
                items.push_back(co_await subscriber.receive());
            co_return items;
        },
        asio::use_future);
}

std::optional<int> value_of(Received const& item)
{
    if (auto const* value = std::get_if<std::shared_ptr<int const>>(&item))
        return **value;
    return std::nullopt;
}

TEST(Broadcast, EverySubscriberGetsEveryValueInOrderAndAllShareOneCopy)
{
    Broadcast<int> broadcast(1024);
    auto first = broadcast.subscribe();
    auto second = broadcast.subscribe();
    auto runtime = testing::small_runtime();  // last: its coroutines go before what they use
    auto got_first = receive_n(*runtime, first, 300);
    auto got_second = receive_n(*runtime, second, 300);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(broadcast.send(i), 2u);

    ASSERT_TRUE(ready(got_first));
    ASSERT_TRUE(ready(got_second));
    auto const items_first = got_first.get();
    auto const items_second = got_second.get();
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(value_of(items_first[i]), i);
        ASSERT_EQ(value_of(items_second[i]), i);
        EXPECT_EQ(std::get<0>(items_first[i]).get(), std::get<0>(items_second[i]).get());
    }

    // A subscriber sees only what is sent after it subscribed.
    auto late = broadcast.subscribe();
    broadcast.send(300);
    auto got_late = receive_n(*runtime, late, 1);
    ASSERT_TRUE(ready(got_late));
    EXPECT_EQ(value_of(got_late.get().at(0)), 300);
}

TEST(Broadcast, ASlowSubscriberIsToldWhatItMissedAndGoesOnFromTheOldestValue)
{
    Broadcast<int> broadcast(4);
    auto subscriber = broadcast.subscribe();
    auto runtime = testing::small_runtime();
    for (int i = 0; i < 10; ++i)
        broadcast.send(i);

    auto got = receive_n(*runtime, subscriber, 5);
    ASSERT_TRUE(ready(got));
    auto const items = got.get();
    EXPECT_EQ(std::get<Lagged>(items.at(0)), Lagged{6});
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(value_of(items.at(i)), 5 + i);

    // Caught up: the next receive waits for the next send.
    auto next = receive_n(*runtime, subscriber, 1);
    broadcast.send(10);
    ASSERT_TRUE(ready(next));
    EXPECT_EQ(value_of(next.get().at(0)), 10);
}

TEST(Broadcast, SubscribersTakeWhatIsLeftThenSeeClosedOnceTheSenderIsGone)
{
    std::optional<Broadcast<int>> broadcast(std::in_place, 4);
    auto waiting = broadcast->subscribe();
    auto behind = broadcast->subscribe();
    auto runtime = testing::small_runtime();
    broadcast->send(1);
    auto got_waiting = receive_n(*runtime, waiting, 2);  // takes 1, then waits
    broadcast.reset();

    ASSERT_TRUE(ready(got_waiting));
    auto const waiting_items = got_waiting.get();
    EXPECT_EQ(value_of(waiting_items.at(0)), 1);
    EXPECT_TRUE(std::holds_alternative<Closed>(waiting_items.at(1)));

    auto got_behind = receive_n(*runtime, behind, 3);
    ASSERT_TRUE(ready(got_behind));
    auto const behind_items = got_behind.get();
    EXPECT_EQ(value_of(behind_items.at(0)), 1);
    EXPECT_TRUE(std::holds_alternative<Closed>(behind_items.at(1)));
    EXPECT_TRUE(std::holds_alternative<Closed>(behind_items.at(2)));
}

// Draining what piled up never waits: values, then the lag, then nothing; after the sender, Closed.
TEST(Broadcast, TryReceiveTakesWhatIsThereAndNeverWaits)
{
    std::optional<Broadcast<int>> broadcast(std::in_place, 2);
    auto subscriber = broadcast->subscribe();
    EXPECT_FALSE(subscriber.try_receive());
    for (int i = 0; i < 3; ++i)
        broadcast->send(i);

    auto const lagged = subscriber.try_receive();
    ASSERT_TRUE(lagged);
    EXPECT_EQ(std::get<Lagged>(*lagged), Lagged{1});
    EXPECT_EQ(value_of(subscriber.try_receive().value()), 1);
    EXPECT_EQ(value_of(subscriber.try_receive().value()), 2);
    EXPECT_FALSE(subscriber.try_receive());

    broadcast.reset();
    auto const closed = subscriber.try_receive();
    ASSERT_TRUE(closed);
    EXPECT_TRUE(std::holds_alternative<Closed>(*closed));
}

}  // namespace
}  // namespace zolk::async
