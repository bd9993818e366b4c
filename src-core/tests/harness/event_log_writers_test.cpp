// Two writers on the event log at once: the engine's events, recorded by the dispatcher as the engine's output
// arrives, and the browser host's events from another thread. A live chat stream skips ids it has already passed,
// so every subscriber must receive every event once, in id order.
#include "harness/journal/event_log.hpp"

#include <thread>
#include <variant>

#include <gtest/gtest.h>

#include "harness/connection/engine_request.hpp"
#include "settle_fixture.hpp"

namespace zolk::harness {
namespace {

namespace step = zolk::testing::fake_step;

constexpr int kEngineEvents = 600;
constexpr int kBrowserEvents = 600;

struct EventLogWriters : testing::SettleFixture {};

TEST_F(EventLogWriters, ASubscriberSeesEveryEventOfBothWritersOnceInIdOrderWithItsThreadAndChat)
{
    create(testing::settle_settings());
    add_thread("t1");
    // The engine streams its deltas before it answers the read, so they are dispatched while the browser writes.
    std::vector<Json> steps;
    for (int i = 0; i < kEngineEvents; ++i)
        steps.push_back(step::notify("item/agentMessage/delta",
                                     Json{{"threadId", "t1"}, {"turnId", "u1"}, {"itemId", "m1"}, {"delta", "x"}}));
    steps.push_back(step::reply(Json{{"thread", {{"id", "t1"}}}}));
    scenario.on("thread/read", std::move(steps));
    connect();
    auto const live = harness->operations().connection();
    auto subscriber = harness->events().subscribe();

    std::thread browser([&] {
        for (int i = 0; i < kBrowserEvents; ++i)
            (void)harness->events().append_browser_event(BrowserHostEvent{.method = "browser/action",
                                                                          .chat_id = "c2",
                                                                          .thread_id = "t2",
                                                                          .turn_id = "u2",
                                                                          .generation = live,
                                                                          .data = Json{{"status", "ok"}}});
    });
    Json read_params{{"threadId", "t1"}};
    ZOLK_ASSERT_OK(run(engine_request(*harness, "thread/read", std::move(read_params))));
    browser.join();

    std::vector<Json> seen;
    while (seen.size() < kEngineEvents + kBrowserEvents) {
        auto received = run(subscriber.receive());
        auto const* event = std::get_if<std::shared_ptr<Json const>>(&received);
        ASSERT_NE(event, nullptr) << "the feed lagged or closed after " << seen.size() << " events";
        seen.push_back(**event);
    }
    int engine = 0;
    int browser_seen = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (i > 0)
            ASSERT_EQ(seen[i]["id"].get<std::uint64_t>(), seen[i - 1]["id"].get<std::uint64_t>() + 1) << i;
        if (seen[i]["method"] == "item/agentMessage/delta") {
            ++engine;
            EXPECT_EQ(seen[i]["thread_id"], "t1");
            EXPECT_EQ(seen[i]["turn_id"], "u1");
        } else {
            ++browser_seen;
            EXPECT_EQ(seen[i]["chat_id"], "c2");
            EXPECT_EQ(seen[i]["thread_id"], "t2");
        }
    }
    EXPECT_EQ(engine, kEngineEvents);
    EXPECT_EQ(browser_seen, kBrowserEvents);
    // The log holds the same events, in the same order.
    EXPECT_EQ(harness_events_snapshot(*harness), seen);
}

}  // namespace
}  // namespace zolk::harness
