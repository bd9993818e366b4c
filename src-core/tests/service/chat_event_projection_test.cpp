// The chat event projection driven directly: what it passes on to its sink from the harness's event log and feed, in
// which order, and when it says "reconcile". Events are recorded straight into the harness, as a notification
// handler records them; no engine and no server.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/journal/event_log.hpp"
#include "harness/harness.hpp"
#include "service/views/chat_event_projection.hpp"
#include "service_fixture.hpp"

namespace zolk::service {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kChat = "5d1c0a52-8a44-4d5e-9a55-0c1f3f3b0a01";
constexpr std::string_view kOtherChat = "5d1c0a52-8a44-4d5e-9a55-0c1f3f3b0a02";
constexpr std::string_view kThread = "thread-chat";
constexpr std::string_view kNewThread = "thread-chat-new";
constexpr std::string_view kOtherThread = "thread-other";

// What the sink was handed, in order: an event's id, or a reconcile (id 0) with its reason.
struct Passed {
    std::uint64_t id = 0;
    std::optional<ReconcileReason> reconcile;
    Json event;

    bool operator==(Passed const& other) const { return id == other.id && reconcile == other.reconcile; }
};

void PrintTo(Passed const& passed, std::ostream* out)
{
    if (passed.reconcile)
        *out << (*passed.reconcile == ReconcileReason::event_gap ? "reconcile(event_gap)" : "reconcile(image)");
    else
        *out << "event " << passed.id;
}

Passed event(std::uint64_t id) { return Passed{.id = id, .reconcile = std::nullopt, .event = {}}; }
Passed gap() { return Passed{.id = 0, .reconcile = ReconcileReason::event_gap, .event = {}}; }
Passed image_failed() { return Passed{.id = 0, .reconcile = ReconcileReason::image_read_failed, .event = {}}; }

class RecordingSink final : public ChatEventSink {
public:
    void event(std::uint64_t id, Json const& event) override { passed.push_back({id, std::nullopt, event}); }
    void reconcile(ReconcileReason reason) override { passed.push_back({0, reason, {}}); }

    // Everything handed over so far, and forgotten.
    std::vector<Passed> take() { return std::exchange(passed, {}); }

    std::vector<Passed> passed;
};

class ChatEventProjection : public testing::OpenServiceFixture {
public:
    void SetUp() override
    {
        OpenServiceFixture::SetUp();
        exec(kInsertChat, std::string(kChat), "Nuevo chat", std::string(kThread), "ready", 1);
        exec(kInsertChat, std::string(kOtherChat), "Nuevo chat", std::string(kOtherThread), "ready", 1);
    }

    // An event recorded straight into the harness's log and feed; answers its id.
    std::uint64_t record(std::string_view thread, Json data = Json{{"type", "agentMessage"}})
    {
        auto const recorded = harness::record_harness_event(
            *harness, {.method = "item/completed",
                       .thread_id = thread,
                       .turn_id = std::string("turn-1"),
                       .data = std::move(data),
                       .generation = harness->operations().connection()});
        return recorded["id"].get<std::uint64_t>();
    }

    std::unique_ptr<ChatEventSubscription> open(Result<std::uint64_t> cursor = std::uint64_t{0},
                                                std::chrono::milliseconds window = 1h,
                                                std::string_view chat = kChat)
    {
        auto opened = run(ChatEventSubscription::open(service, std::string(chat), std::move(cursor),
                                                      ChatEventSettings{.thread_read_interval = window}));
        EXPECT_TRUE(opened.has_value()) << opened.error();
        return opened ? std::move(*opened) : nullptr;
    }

    // The opening and the replay, as the stream takes them first.
    std::vector<Passed> opening(ChatEventSubscription& subscription)
    {
        subscription.begin(sink);
        while (subscription.replay_next(sink)) {
        }
        return sink.take();
    }

    // Takes everything that has piled up in the feed.
    std::vector<Passed> drain(ChatEventSubscription& subscription)
    {
        while (run(subscription.take_ready(sink)) == FeedTake::taken) {
        }
        return sink.take();
    }

    RecordingSink sink;
};

TEST_F(ChatEventProjection, AnUnknownChatIsRefusedBeforeItsCursor)
{
    auto const bad_cursor = core_error("invalid_event_cursor", kGenericErrorMessage, 409);
    auto missing = run(ChatEventSubscription::open(service, "no-such-chat", std::unexpected(bad_cursor)));
    EXPECT_TRUE(zolk::testing::is_error(missing, "not_found", 404, "Este chat no existe."));
    auto refused = run(ChatEventSubscription::open(service, std::string(kChat), std::unexpected(bad_cursor)));
    EXPECT_TRUE(zolk::testing::is_error(refused, "invalid_event_cursor", 409, kGenericErrorMessage));
}

TEST_F(ChatEventProjection, ReplaysTheChatsThreadAfterTheCursorThenPassesOnOnlyItsLiveEvents)
{
    auto const first = record(kThread);
    (void)record(kOtherThread);
    auto const second = record(kThread);
    auto const third = record(kThread);

    struct Case {
        std::uint64_t cursor;
        std::vector<Passed> replayed;
    } const cases[] = {
        {0, {event(first), event(second), event(third)}},
        {first, {event(second), event(third)}},
        {third, {}},
    };
    for (auto const& c : cases) {
        auto subscription = open(c.cursor);
        ASSERT_TRUE(subscription);
        EXPECT_EQ(opening(*subscription), c.replayed) << c.cursor;
    }

    auto subscription = open();
    ASSERT_TRUE(subscription);
    (void)opening(*subscription);
    (void)record(kOtherThread);
    auto const live = record(kThread);
    EXPECT_EQ(drain(*subscription), (std::vector<Passed>{event(live)}));
    // What is passed on is the event as recorded, with its number.
    auto const again = record(kThread);
    EXPECT_EQ(run(subscription->take(sink)), FeedTake::taken);
    auto const passed = sink.take();
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0].event["id"], again);
    EXPECT_EQ(passed[0].event["thread_id"], kThread);
}

TEST_F(ChatEventProjection, ACursorTheLogNoLongerCoversOpensWithReconcile)
{
    {
        // An empty log and a cursor from an earlier run.
        auto subscription = open(5);
        ASSERT_TRUE(subscription);
        EXPECT_EQ(opening(*subscription), (std::vector<Passed>{gap()}));
    }

    // More events than the log keeps: its oldest is no longer the first ever recorded.
    for (std::size_t i = 0; i < harness::kEventLogCapacity + 100; ++i)
        (void)record(i % 2 == 0 ? kThread : kOtherThread);
    auto const snapshot = harness::harness_events_snapshot(*harness);
    auto const first = snapshot.front()["id"].get<std::uint64_t>();
    auto const last = snapshot.back()["id"].get<std::uint64_t>();
    std::size_t mine = 0;
    for (auto const& logged : snapshot)
        mine += logged["thread_id"] == kThread ? 1 : 0;

    struct Case {
        std::string name;
        std::uint64_t cursor;
        bool gap;
        std::size_t replayed;
    } const cases[] = {
        {"beyond the newest", last + 50, true, 0},
        {"at the newest", last, false, 0},
        {"two before the oldest", first - 2, true, 0},
        {"just before the oldest", first - 1, false, mine},
    };
    std::vector<std::unique_ptr<ChatEventSubscription>> subscriptions;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        subscriptions.push_back(open(c.cursor));
        ASSERT_TRUE(subscriptions.back());
        auto const passed = opening(*subscriptions.back());
        ASSERT_EQ(passed.size(), (c.gap ? 1u : 0u) + c.replayed);
        EXPECT_EQ(!passed.empty() && passed.front() == gap(), c.gap);
        if (c.replayed > 0)
            EXPECT_EQ(passed.front().id, first);
    }
    // Every one of them goes on with the live events above the newest id of the log.
    auto const live = record(kThread);
    for (auto const& subscription : subscriptions)
        EXPECT_EQ(drain(*subscription), (std::vector<Passed>{event(live)}));
}

TEST_F(ChatEventProjection, ASubscriptionThatFallsBehindTheFeedSaysReconcileAndGoesOn)
{
    auto subscription = open();
    ASSERT_TRUE(subscription);
    (void)opening(*subscription);
    std::uint64_t last = 0;
    for (std::size_t i = 0; i < 2 * harness::kEventFeedCapacity; ++i)
        last = record(kThread);

    auto const passed = drain(*subscription);
    ASSERT_FALSE(passed.empty());
    EXPECT_EQ(passed.front(), gap());
    std::vector<std::uint64_t> ids;
    for (auto const& item : passed) {
        if (!item.reconcile)
            ids.push_back(item.id);
    }
    EXPECT_LT(ids.size(), 2 * harness::kEventFeedCapacity);
    EXPECT_EQ(ids.back(), last);
    EXPECT_TRUE(std::ranges::is_sorted(ids) && std::ranges::adjacent_find(ids) == ids.end());
}

TEST_F(ChatEventProjection, AnEventOfTheChatsNewThreadThatComesTooSoonIsHeldUntilTheThreadMayBeReadAgain)
{
    auto subscription = open();
    ASSERT_TRUE(subscription);
    (void)opening(*subscription);
    EXPECT_FALSE(subscription->wake_at());

    // The chat moves to a new thread, whose first events arrive right after the subscription read the old one.
    exec("UPDATE desktop_chats SET thread_id=?1 WHERE id=?2", std::string(kNewThread), std::string(kChat));
    auto const first = record(kNewThread, Json{{"type", "userMessage"}});
    auto const second = record(kNewThread);
    (void)record(kOtherThread);
    EXPECT_EQ(drain(*subscription), std::vector<Passed>{});
    auto const wake_at = subscription->wake_at();
    ASSERT_TRUE(wake_at);

    // Before the window ends, waking does nothing; at its end the thread is read again and the held events go.
    run(subscription->wake(sink, *wake_at - 1ms));
    EXPECT_EQ(sink.take(), std::vector<Passed>{});
    run(subscription->wake(sink, *wake_at));
    EXPECT_EQ(sink.take(), (std::vector<Passed>{event(first), event(second)}));
    EXPECT_FALSE(subscription->wake_at());

    auto const third = record(kNewThread);
    EXPECT_EQ(drain(*subscription), (std::vector<Passed>{event(third)}));
}

TEST_F(ChatEventProjection, AHeldEventOvertakenByAnEventOfTheOldThreadIsAnsweredWithReconcile)
{
    auto subscription = open();
    ASSERT_TRUE(subscription);
    (void)opening(*subscription);

    exec("UPDATE desktop_chats SET thread_id=?1 WHERE id=?2", std::string(kNewThread), std::string(kChat));
    (void)record(kNewThread, Json{{"type", "userMessage"}});
    auto const old = record(kThread);
    EXPECT_EQ(drain(*subscription), (std::vector<Passed>{event(old)}));
    run(subscription->wake(sink, *subscription->wake_at()));
    EXPECT_EQ(sink.take(), (std::vector<Passed>{gap()}));

    auto const next = record(kNewThread);
    EXPECT_EQ(drain(*subscription), (std::vector<Passed>{event(next)}));
}

TEST_F(ChatEventProjection, WithoutAWindowTheThreadIsReadAgainAtOnce)
{
    auto subscription = open(0, 0ms);
    ASSERT_TRUE(subscription);
    (void)opening(*subscription);
    exec("UPDATE desktop_chats SET thread_id=?1 WHERE id=?2", std::string(kNewThread), std::string(kChat));
    auto const moved = record(kNewThread);
    EXPECT_EQ(drain(*subscription), (std::vector<Passed>{event(moved)}));
    EXPECT_FALSE(subscription->wake_at());
}

TEST_F(ChatEventProjection, AnImageThatCannotBeResolvedBecomesReconcileAndTheNextEventStillFlows)
{
    // A thread id the image store would never accept.
    exec("UPDATE desktop_chats SET thread_id=?1 WHERE id=?2", std::string("thread.with.dots"), std::string(kChat));
    auto subscription = open();
    ASSERT_TRUE(subscription);
    (void)opening(*subscription);
    auto const image = record("thread.with.dots", Json{{"type", "imageGeneration"}, {"item_id", "img-1"}});
    auto const after = record("thread.with.dots");
    EXPECT_EQ(drain(*subscription), (std::vector<Passed>{image_failed(), event(after)}));

    // A reopening from before the image meets it again while the log holds it.
    auto again = open(image - 1);
    ASSERT_TRUE(again);
    EXPECT_EQ(opening(*again), (std::vector<Passed>{image_failed(), event(after)}));
}

TEST_F(ChatEventProjection, AChatWithoutThreadIsPassedNothing)
{
    exec("UPDATE desktop_chats SET thread_id=NULL WHERE id=?1", std::string(kChat));
    (void)record(kThread);
    auto subscription = open(0, 0ms);
    ASSERT_TRUE(subscription);
    EXPECT_EQ(opening(*subscription), std::vector<Passed>{});
    (void)record(kThread);
    EXPECT_EQ(drain(*subscription), std::vector<Passed>{});
}

TEST_F(ChatEventProjection, ASubscriptionIsThePlaceInTheFeedAndLeavesItWhenDestroyed)
{
    auto const before = harness->events().subscriber_count();
    auto subscription = open();
    ASSERT_TRUE(subscription);
    EXPECT_EQ(harness->events().subscriber_count(), before + 1);
    subscription.reset();
    EXPECT_EQ(harness->events().subscriber_count(), before);
}

}  // namespace
}  // namespace zolk::service
