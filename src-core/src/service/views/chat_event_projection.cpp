#include "service/views/chat_event_projection.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "app_store/chat_lists.hpp"
#include "app_store/delivery_files.hpp"
#include "async/blocking_work.hpp"
#include "harness/journal/event_log.hpp"
#include "harness/harness.hpp"
#include "history_store/thread_bindings.hpp"
#include "service/views/event_images.hpp"
#include "service/service.hpp"

namespace zolk::service {

namespace {

// An event's id; 0 (below every id the log gives) when it has none.
std::uint64_t event_id(Json const& event)
{
    return json_unsigned_or_zero(json_member(event, "id"));
}

}  // namespace

// The one place where the projection meets the harness's event log: a live subscription to its feed, made first,
// and the log as it stands just after. An event recorded in between is in one or both, and the id test of the live
// events lets it through once.
class ChatEventSubscription::Feed {
public:
    // Most events of other threads a stream holds back while it may not read the chat's thread yet: the feed's own
    // depth, for a stream that holds more has lost track anyway.
    static constexpr std::size_t kMaxHeld = harness::kEventFeedCapacity;

    explicit Feed(harness::Harness& harness)
        : m_live(harness.events().subscribe()), m_logged(harness.events().snapshot())
    {
    }

    [[nodiscard]] std::vector<Json> take_logged() { return std::exchange(m_logged, {}); }
    [[nodiscard]] boost::asio::awaitable<FeedItem> receive() { return m_live.receive(); }
    [[nodiscard]] std::optional<FeedItem> try_receive() { return m_live.try_receive(); }

private:
    async::Broadcast<Json>::Subscriber m_live;
    std::vector<Json> m_logged;
};

ChatEventSubscription::ChatEventSubscription(std::shared_ptr<Service> service, std::string chat_id,
                                             ChatEventSettings settings)
    : m_service(std::move(service)),
      m_chat_id(std::move(chat_id)),
      m_settings(settings),
      m_feed(std::make_unique<Feed>(*m_service->harness()))
{
}

ChatEventSubscription::~ChatEventSubscription() = default;

boost::asio::awaitable<Result<std::unique_ptr<ChatEventSubscription>>> ChatEventSubscription::open(
    std::shared_ptr<Service> service, std::string chat_id, Result<std::uint64_t> cursor, ChatEventSettings settings)
{
    auto& store = service->store();
    auto exists =
        co_await async::run_blocking([&store, &chat_id] { return app_store::require_chat_exists(store, chat_id); });
    if (!exists)
        co_return std::unexpected(std::move(exists).error());
    if (!cursor)
        co_return std::unexpected(std::move(cursor).error());

    std::unique_ptr<ChatEventSubscription> subscription(new ChatEventSubscription(service, chat_id, settings));
    auto logged = subscription->m_feed->take_logged();
    subscription->place(*cursor, logged);

    auto thread = co_await async::run_blocking(
        [&store, &chat_id] { return history_store::read_chat_thread_id(store, chat_id); });
    if (!thread)
        co_return std::unexpected(std::move(thread).error());
    subscription->set_thread(std::move(*thread), std::move(logged));
    co_return subscription;
}

// Places the subscription after the interface's cursor (0: none) in the log `snapshot`, taken after the feed's
// subscription was made.
void ChatEventSubscription::place(std::uint64_t cursor, std::vector<Json> const& snapshot)
{
    std::uint64_t const first = snapshot.empty() ? 0 : event_id(snapshot.front());
    std::uint64_t const last = snapshot.empty() ? 0 : event_id(snapshot.back());
    std::uint64_t const next = cursor == UINT64_MAX ? cursor : cursor + 1;
    if (cursor > last) {
        m_last_sent = last;
        m_gap = true;
    } else if (cursor == 0) {
        m_last_sent = 0;
    } else if (first > next) {
        m_last_sent = last;
        m_gap = true;
    } else {
        m_last_sent = cursor;
    }
}

// The chat's thread as read when the subscription opened, and the events of it in `snapshot` still to replay.
void ChatEventSubscription::set_thread(std::optional<std::string> thread, std::vector<Json>&& snapshot)
{
    m_current_thread = std::move(thread);
    m_last_thread_read = Clock::now();
    if (!m_current_thread)
        return;
    for (auto& event : snapshot) {
        if (event_id(event) > m_last_sent && json_text_member(event, "thread_id") == *m_current_thread)
            m_replay.push_back(std::move(event));
    }
}

void ChatEventSubscription::begin(ChatEventSink& sink)
{
    if (m_gap)
        sink.reconcile(ReconcileReason::event_gap);
}

bool ChatEventSubscription::replay_next(ChatEventSink& sink)
{
    if (m_replayed >= m_replay.size()) {
        m_replay = {};
        m_replayed = 0;
        return false;
    }
    send_event(sink, std::move(m_replay[m_replayed++]));
    return true;
}

boost::asio::awaitable<FeedTake> ChatEventSubscription::take(ChatEventSink& sink)
{
    auto item = co_await m_feed->receive();
    auto taken = FeedTake::taken;
    if (auto event = unwrap(std::move(item), sink, taken))
        co_await live_event(sink, std::move(event));
    co_return taken;
}

boost::asio::awaitable<FeedTake> ChatEventSubscription::take_ready(ChatEventSink& sink)
{
    auto item = m_feed->try_receive();
    if (!item)
        co_return FeedTake::nothing;
    auto taken = FeedTake::taken;
    if (auto event = unwrap(std::move(*item), sink, taken))
        co_await live_event(sink, std::move(event));
    co_return taken;
}

std::shared_ptr<Json const> ChatEventSubscription::unwrap(FeedItem item, ChatEventSink& sink, FeedTake& taken)
{
    if (std::holds_alternative<async::Closed>(item)) {
        taken = FeedTake::closed;
        return nullptr;
    }
    if (std::holds_alternative<async::Lagged>(item)) {
        sink.reconcile(ReconcileReason::event_gap);
        return nullptr;
    }
    return std::get<std::shared_ptr<Json const>>(std::move(item));
}

bool ChatEventSubscription::differs(Json const& event) const
{
    auto const thread = json_text_member(event, "thread_id");
    return m_current_thread ? thread != *m_current_thread : thread.has_value();
}

boost::asio::awaitable<void> ChatEventSubscription::live_event(ChatEventSink& sink, std::shared_ptr<Json const> event)
{
    if (differs(*event)) {
        if (!m_refreshing && Clock::now() - m_last_thread_read >= m_settings.thread_read_interval) {
            co_await refresh_thread(sink);
        } else {
            // It may be an event of the chat's new thread: held until the thread is read again (by the read under
            // way, or at the end of the window), never dropped unseen.
            hold(std::move(event));
            co_return;
        }
    }
    if (event_id(*event) <= m_last_sent)
        co_return;
    if (!m_current_thread || json_text_member(*event, "thread_id") != *m_current_thread)
        co_return;
    co_await send_event_off_io(sink, Json(*event));
}

bool ChatEventSubscription::holding() const
{
    return !m_held.empty() || m_held_overflow;
}

ChatEventSubscription::Clock::time_point ChatEventSubscription::window_end() const
{
    return m_last_thread_read + m_settings.thread_read_interval;
}

std::optional<ChatEventSubscription::Clock::time_point> ChatEventSubscription::wake_at() const
{
    if (!holding())
        return std::nullopt;
    return window_end();
}

boost::asio::awaitable<void> ChatEventSubscription::wake(ChatEventSink& sink, Clock::time_point now)
{
    if (holding() && !m_refreshing && now >= window_end())
        co_await refresh_thread(sink);
}

void ChatEventSubscription::hold(std::shared_ptr<Json const> event)
{
    if (!json_text_member(*event, "thread_id") || event_id(*event) <= m_last_sent)
        return;
    if (m_held.size() >= Feed::kMaxHeld) {
        m_held.pop_front();
        m_held_overflow = true;
    }
    m_held.push_back(std::move(event));
}

// Reads the chat's thread again, then passes on the held events of that thread (those held while the read was under
// way included); one that can no longer be passed on in order, or a held event forgotten for room, is answered with
// "reconcile".
boost::asio::awaitable<void> ChatEventSubscription::refresh_thread(ChatEventSink& sink)
{
    m_refreshing = true;
    m_last_thread_read = Clock::now();
    auto& store = m_service->store();
    auto read = co_await async::run_blocking(
        [&store, this] { return history_store::read_chat_thread_id(store, m_chat_id); });
    m_refreshing = false;
    auto previous = std::exchange(m_current_thread, read ? std::move(*read) : std::nullopt);
    auto held = std::exchange(m_held, {});
    bool const overflow = std::exchange(m_held_overflow, false);
    if (!m_current_thread)
        co_return;

    std::vector<std::shared_ptr<Json const>> ready;
    bool lost = overflow && previous != m_current_thread;
    for (auto& event : held) {
        if (json_text_member(*event, "thread_id") != *m_current_thread)
            continue;
        if (event_id(*event) <= m_last_sent)
            lost = true;
        else
            ready.push_back(std::move(event));
    }
    if (lost)
        sink.reconcile(ReconcileReason::event_gap);
    for (auto& event : ready) {
        if (event_id(*event) > m_last_sent)
            co_await send_event_off_io(sink, Json(*event));
    }
}

void ChatEventSubscription::send_event(ChatEventSink& sink, Json event)
{
    // First, so that the event is never passed on twice, whatever happens below.
    m_last_sent = event_id(event);
    bool const resolved = resolve_event_image(m_service->store(), m_chat_id, event).has_value();
    pass_on(sink, std::move(event), resolved);
}

boost::asio::awaitable<void> ChatEventSubscription::send_event_off_io(ChatEventSink& sink, Json event)
{
    m_last_sent = event_id(event);
    bool resolved = true;
    // Only an image event reads the store (event_images.hpp); the others go on without leaving the thread.
    if (json_text_member(json_member(event, "data"), "type") == "imageGeneration") {
        auto& store = m_service->store();
        resolved = co_await async::run_blocking(
            [&store, &event, this] { return resolve_event_image(store, m_chat_id, event).has_value(); });
    }
    pass_on(sink, std::move(event), resolved);
}

void ChatEventSubscription::pass_on(ChatEventSink& sink, Json event, bool resolved)
{
    if (!resolved) {
        sink.reconcile(ReconcileReason::image_read_failed);
        return;
    }
    app_store::attach_delivery_files(m_service->store(), event);
    sink.event(m_last_sent, event);
}

}  // namespace zolk::service
