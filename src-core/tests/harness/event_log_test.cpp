#include "harness/journal/event_log.hpp"

#include <fstream>
#include <variant>

#include <gtest/gtest.h>

#include "async/channel_signals.hpp"
#include "foundation/clock.hpp"
#include "harness_fixture.hpp"

namespace zolk::harness {
namespace {

using engine_state::ConnectionId;

struct HarnessEventLog : testing::HarnessFixture {
    Json record(std::string_view method, std::string_view thread_id, std::optional<std::string> turn_id = {},
                Json data = Json::object())
    {
        return record_harness_event(*harness, NewHarnessEvent{.method = method,
                                                              .thread_id = thread_id,
                                                              .turn_id = std::move(turn_id),
                                                              .data = std::move(data),
                                                              .generation = generation});
    }

    // Builds the harness over `clock`, as the program builds it.
    void create_with_clock(Clock const& clock)
    {
        auto created = Harness::create(HarnessOptions{
            .data_root = dir.path(),
            .codex_runtime = {zolk::testing::fake_engine_path(),
                              testing::file_sha256(zolk::testing::fake_engine_path())},
            .executor = runtime->executor(),
            .settings = testing::fast_settings(),
            .clock = &clock});
        ASSERT_TRUE(created.has_value()) << created.error();
        harness = std::move(*created);
    }

    ConnectionId generation = ConnectionId::fresh();
};

using Cursor = std::pair<std::uint64_t, std::uint64_t>;

std::vector<std::uint64_t> ids(std::vector<Json> const& events)
{
    std::vector<std::uint64_t> out;
    for (auto const& event : events)
        out.push_back(event["id"].get<std::uint64_t>());
    return out;
}

TEST_F(HarnessEventLog, RecordsNumberedPublicEventsWithTheirConnectionAndAccountEpoch)
{
    ManualClock clock(1'700'000'000'123);
    create_with_clock(clock);
    for (int change = 0; change < 3; ++change)
        harness->accounts().note_account_changed();

    auto const first = record("turn/started", "t1", "u1", Json{{"turn", {{"id", "u1"}}}});
    clock.set_unix_ms(-5'000);  // a clock set before 1970 records 0
    auto const second = record("thread/status/changed", "t1");

    EXPECT_EQ(compact_json(first), R"({"account_epoch":3,"data":{"turn":{"id":"u1"}},"generation":")" +
                                       generation.text() +
                                       R"(","id":1,"method":"turn/started","received_at_ms":1700000000123,)"
                                       R"("thread_id":"t1","turn_id":"u1","visibility":"public"})");
    EXPECT_EQ(second["id"], 2u);
    EXPECT_EQ(second["turn_id"], "");
    EXPECT_EQ(second["received_at_ms"], 0u);
    EXPECT_EQ(harness_events_snapshot(*harness), (std::vector<Json>{first, second}));
}

TEST_F(HarnessEventLog, TheSendFailureNoticeHasNoConnectionAndAnEmptyTurn)
{
    ManualClock clock(42);
    create_with_clock(clock);
    record_send_failed(*harness, "t1", "op-1", "auth_required");
    auto const events = harness_events_snapshot(*harness);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(compact_json(events[0]),
              R"({"data":{"code":"auth_required","operation_id":"op-1"},"id":1,"method":"zolk/sendFailed",)"
              R"("received_at_ms":42,"source":"Zolk","thread_id":"t1","turn_id":"","visibility":"public"})");
}

TEST_F(HarnessEventLog, KeepsTheNewest5000AndASlowSubscriberLearnsHowManyItMissed)
{
    create();
    auto subscriber = harness->events().subscribe();
    for (int i = 0; i < 5001; ++i)
        record("item/agentMessage/delta", "t1", "u1");

    auto const events = harness_events_snapshot(*harness);
    ASSERT_EQ(events.size(), kEventLogCapacity);
    EXPECT_EQ(events.front()["id"], 2u);
    EXPECT_EQ(events.back()["id"], 5001u);
    EXPECT_EQ(event_log_fingerprint(*harness).newest_id, 5001u);

    // The feed holds its own 2048: the subscriber is told of the 2953 it lost, then goes on from the oldest held.
    auto lagged = run(subscriber.receive());
    ASSERT_TRUE(std::holds_alternative<async::Lagged>(lagged));
    EXPECT_EQ(std::get<async::Lagged>(lagged).missed, 5001u - kEventFeedCapacity);
    auto next = run(subscriber.receive());
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Json const>>(next));
    EXPECT_EQ((*std::get<std::shared_ptr<Json const>>(next))["id"], 5001u - kEventFeedCapacity + 1);
}

TEST_F(HarnessEventLog, ThreadReadsAndCursorsOverAnEmptyAndAMixedLog)
{
    create();
    auto const empty = harness_events_for_threads(*harness, "t1");
    EXPECT_TRUE(empty.events.empty() && empty.live_items.empty());
    EXPECT_EQ(empty.newest_id, std::nullopt);
    EXPECT_EQ(thread_event_cursor(*harness, "t1"), Cursor(0, 0));
    auto const idle = event_log_fingerprint(*harness);
    EXPECT_EQ(idle.newest_id, 0u);
    EXPECT_EQ(idle.event_count, 0u);

    record("turn/started", "t1", "u1");
    record("item/started", "t1", "u1", Json{{"item_id", "m1"}, {"type", "agentMessage"}, {"text", "Ho"}});
    record("turn/started", "t2", "u2");
    record("item/agentMessage/delta", "t1", "u1", Json{{"item_id", "m1"}, {"delta", "la"}});
    record("turn/completed", "t2", "u2");

    auto const t1 = harness_events_for_threads(*harness, "t1");
    EXPECT_EQ(ids(t1.events), (std::vector<std::uint64_t>{1, 2, 4}));
    ASSERT_EQ(t1.live_items.size(), 1u);
    EXPECT_EQ(t1.live_items[0]["body"], "Hola");
    EXPECT_EQ(t1.newest_id, 5u);
    EXPECT_EQ(thread_event_cursor(*harness, "t1"), Cursor(4, 5));
    EXPECT_EQ(thread_event_cursor(*harness, "t3"), Cursor(0, 5));

    // No thread: nothing of any thread, but the log's newest still answers.
    auto const none = harness_events_for_threads(*harness, "");
    EXPECT_TRUE(none.events.empty() && none.live_items.empty());
    EXPECT_EQ(none.newest_id, 5u);
    EXPECT_EQ(thread_event_cursor(*harness, ""), Cursor(0, 5));

    // The fingerprint moves with the events and with the live bodies, and matches the copy it comes with.
    auto const before = event_log_fingerprint(*harness);
    EXPECT_EQ(before.event_count, 5u);
    EXPECT_EQ(before.live_item_count, 1u);
    EXPECT_EQ(before.body_bytes, 4u);
    EXPECT_EQ(before.generation, harness->operations().connection());
    record("item/agentMessage/delta", "t1", "u1", Json{{"item_id", "m1"}, {"delta", "!"}});
    auto const [copy, after] = event_log_with_fingerprint(*harness);
    EXPECT_NE(after, before);
    EXPECT_EQ(after.body_bytes, 5u);
    EXPECT_EQ(copy.events.size(), after.event_count);
    EXPECT_EQ(after, event_log_fingerprint(*harness));
}

TEST_F(HarnessEventLog, IdsGoOnAfterTheGreatestRestoredOneWhenTheJournalKeptNoCounter)
{
    std::filesystem::create_directories(core_dir());
    std::ofstream(core_dir() / "journal.json") << R"({"operations":[],"threads":{"t1":"/srv/ws"},"events":[)"
                                                  R"({"id":7,"method":"m","thread_id":"t1","turn_id":"","data":{},"visibility":"public"},)"
                                                  R"({"id":41,"method":"m","thread_id":"t1","turn_id":"","data":{},"visibility":"public"}]})";
    create();
    EXPECT_EQ(ids(harness_events_snapshot(*harness)), (std::vector<std::uint64_t>{7, 41}));
    EXPECT_EQ(record("m", "t1")["id"], 42u);
}

}  // namespace
}  // namespace zolk::harness
