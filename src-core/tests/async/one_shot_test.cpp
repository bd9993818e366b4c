#include "async/one_shot.hpp"

#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "async_test_support.hpp"

namespace zolk::async {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::ready;

using Channel = OneShot<std::string>;

std::future<Channel::Received> receive_for(Runtime& runtime, Channel::Receiver& receiver,
                                           std::chrono::steady_clock::duration timeout)
{
    return asio::co_spawn(
        runtime.executor(),
        [&receiver, timeout]() -> asio::awaitable<Channel::Received> {
            co_return co_await receiver.receive_for(timeout);
        },
        asio::use_future);
}

TEST(OneShot, DeliversTheOneValueSentFromAnotherThread)
{
    auto [sender, receiver] = Channel::create();
    auto runtime = testing::small_runtime();  // last: its coroutines go before what they use
    auto got = receive_for(*runtime, receiver, testing::kGenerousWait);
    // Most runs send while the receiver is parked; either order must deliver.
    std::this_thread::sleep_for(10ms);
    std::thread([&sender] {
        EXPECT_TRUE(sender.send("respuesta"));
        EXPECT_FALSE(sender.send("otra")) << "a second value is refused";
    }).join();

    ASSERT_TRUE(ready(got));
    EXPECT_EQ(std::get<std::string>(got.get()), "respuesta");
    auto again = receive_for(*runtime, receiver, testing::kGenerousWait);
    ASSERT_TRUE(ready(again));
    EXPECT_TRUE(std::holds_alternative<Closed>(again.get())) << "the value is taken once";
}

TEST(OneShot, TimesOutWhileTheSenderIsStillThereAndKeepsALaterValue)
{
    auto [sender, receiver] = Channel::create();
    auto runtime = testing::small_runtime();
    auto got = receive_for(*runtime, receiver, 50ms);
    ASSERT_TRUE(ready(got));
    EXPECT_TRUE(std::holds_alternative<TimedOut>(got.get()));

    EXPECT_TRUE(sender.send("tarde"));
    auto later = receive_for(*runtime, receiver, testing::kGenerousWait);
    ASSERT_TRUE(ready(later));
    EXPECT_EQ(std::get<std::string>(later.get()), "tarde");
}

TEST(OneShot, ClosesWhenTheSenderGoesAwayWithoutSending)
{
    auto channel = Channel::create();
    auto runtime = testing::small_runtime();
    auto got = receive_for(*runtime, channel.second, testing::kGenerousWait);
    std::this_thread::sleep_for(10ms);
    { auto const dropped = std::move(channel.first); }
    ASSERT_TRUE(ready(got));
    EXPECT_TRUE(std::holds_alternative<Closed>(got.get()));
}

TEST(OneShot, RefusesAValueOnceTheReceiverIsGone)
{
    auto channel = Channel::create();
    { auto const dropped = std::move(channel.second); }
    EXPECT_FALSE(channel.first.send("nadie"));
}

}  // namespace
}  // namespace zolk::async
