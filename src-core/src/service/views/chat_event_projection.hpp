// The chat event projection: "the events of one chat after a cursor, then live", as a subscription that the local
// server's event stream follows and writes out. It replays the harness events the interface missed (from its
// cursor), then passes on each new event of the chat's current engine thread as the harness records it, its images
// resolved and its delivered files attached, and says "reconcile" whenever events were lost to it.
//
// When the chat moves to a new engine thread, the first events of that thread may come before the chat's thread can
// be read again (the read is rate-limited): they are held, never dropped unseen, until the end of that window, and
// then passed on in order or answered with "reconcile" when they can no longer be.
//
// One subscription per open stream, used on that stream's strand by at most two coroutines at once (one taking the
// feed, one waking for the held events' window); they interleave only at their awaits. The subscription is the
// stream's place in the harness's event feed: destroying it leaves the feed.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/broadcast.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/forward.hpp"

namespace zolk::service {

// Why the interface is told to read the chat again.
enum class ReconcileReason : std::uint8_t {
    event_gap,          // events it should have seen are lost to the stream
    image_read_failed,  // an event's image could not be resolved, so the event is not passed on
};

// Where a subscription passes on what the interface is to see, in order, on the stream's strand.
class ChatEventSink {
public:
    virtual ~ChatEventSink() = default;
    // One harness event of the chat's thread, numbered `id`, as the interface is to see it.
    virtual void event(std::uint64_t id, Json const& event) = 0;
    virtual void reconcile(ReconcileReason reason) = 0;
};

struct ChatEventSettings {
    // Least time between two reads of the chat's thread id, however many events of other threads arrive.
    std::chrono::milliseconds thread_read_interval{1'000};
};

// What one take from the harness's event feed came to.
enum class FeedTake : std::uint8_t {
    taken,    // one item was taken (and passed on, held or dropped)
    nothing,  // nothing had piled up (take_ready only)
    closed,   // the feed closed: nothing more comes
};

class ChatEventSubscription {
public:
    using Clock = std::chrono::steady_clock;

    // Opens the subscription of chat `chat_id` after the interface's `cursor` (0: from the oldest event the log
    // holds). `cursor` is the caller's reading of the request's cursor, or the error it found there: the chat is
    // checked first, so an unknown chat answers its absence whatever the cursor.
    // Errors: the chat's read errors (not_found (404) "Este chat no existe." first of all); the cursor's error; the
    // errors of the read of the chat's thread.
    [[nodiscard]] static boost::asio::awaitable<Result<std::unique_ptr<ChatEventSubscription>>> open(
        std::shared_ptr<Service> service, std::string chat_id, Result<std::uint64_t> cursor,
        ChatEventSettings settings = {});

    ChatEventSubscription(ChatEventSubscription const&) = delete;
    ChatEventSubscription& operator=(ChatEventSubscription const&) = delete;
    ~ChatEventSubscription();

    // The opening, passed on first: "reconcile" (event_gap) when the cursor lies where the log no longer reaches.
    void begin(ChatEventSink& sink);
    // Passes on the next replayed event (or its "reconcile"); false, passing nothing, once the replay is over.
    bool replay_next(ChatEventSink& sink);

    // Waits for the feed's next item and takes it.
    [[nodiscard]] boost::asio::awaitable<FeedTake> take(ChatEventSink& sink);
    // Takes the next item that has already piled up, without waiting for one.
    [[nodiscard]] boost::asio::awaitable<FeedTake> take_ready(ChatEventSink& sink);

    // While events are held: the end of their window, when `wake` is to be called. None while nothing is held.
    [[nodiscard]] std::optional<Clock::time_point> wake_at() const;
    // At `now`, once the window has ended and no read of the chat's thread is under way: reads the thread again and
    // passes on the held events of it. Otherwise does nothing.
    [[nodiscard]] boost::asio::awaitable<void> wake(ChatEventSink& sink, Clock::time_point now);

private:
    class Feed;
    // One item of the harness's event feed.
    using FeedItem = async::Broadcast<Json>::Received;

    ChatEventSubscription(std::shared_ptr<Service> service, std::string chat_id, ChatEventSettings settings);

    void place(std::uint64_t cursor, std::vector<Json> const& snapshot);
    void set_thread(std::optional<std::string> thread, std::vector<Json>&& snapshot);
    // The event an item of the feed carries; none for the feed's own signals (a lag is passed on as "reconcile",
    // a close is noted in `taken`).
    [[nodiscard]] static std::shared_ptr<Json const> unwrap(FeedItem item, ChatEventSink& sink, FeedTake& taken);
    [[nodiscard]] boost::asio::awaitable<void> live_event(ChatEventSink& sink, std::shared_ptr<Json const> event);
    [[nodiscard]] bool differs(Json const& event) const;
    [[nodiscard]] bool holding() const;
    [[nodiscard]] Clock::time_point window_end() const;
    void hold(std::shared_ptr<Json const> event);
    [[nodiscard]] boost::asio::awaitable<void> refresh_thread(ChatEventSink& sink);
    void send_event(ChatEventSink& sink, Json event);
    // send_event for a coroutine: the store read an image event needs runs on the blocking pool.
    [[nodiscard]] boost::asio::awaitable<void> send_event_off_io(ChatEventSink& sink, Json event);
    void pass_on(ChatEventSink& sink, Json event, bool resolved);

    std::shared_ptr<Service> m_service;
    std::string m_chat_id;
    ChatEventSettings m_settings;
    std::unique_ptr<Feed> m_feed;  // the subscription to the harness's event feed
    std::vector<Json> m_replay;
    std::size_t m_replayed = 0;  // how many of m_replay were passed on
    std::optional<std::string> m_current_thread;
    Clock::time_point m_last_thread_read{};
    std::uint64_t m_last_sent = 0;
    bool m_gap = false;
    // Events of other threads that arrived while the thread could not be read again yet, in feed order.
    std::deque<std::shared_ptr<Json const>> m_held;
    bool m_held_overflow = false;
    bool m_refreshing = false;  // a read of the chat's thread is under way
};

}  // namespace zolk::service
