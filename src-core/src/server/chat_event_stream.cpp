#include "server/chat_event_stream.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/field.hpp>

#include "app_store/chat_lists.hpp"
#include "app_store/delivery_files.hpp"
#include "attachments/event_images.hpp"
#include "foundation/core_error.hpp"
#include "harness/event_log.hpp"
#include "harness/harness.hpp"
#include "history_store/thread_bindings.hpp"
#include "server/chat_event_frame.hpp"
#include "server/error_answer.hpp"
#include "server/percent_decode.hpp"
#include "server/query_params.hpp"
#include "server/router.hpp"
#include "service/api_path_router.hpp"
#include "service/blocking_work.hpp"
#include "service/service.hpp"

namespace zolk::server {

namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using SteadyClock = std::chrono::steady_clock;
using Feed = async::Broadcast<Json>;
using EventPtr = std::shared_ptr<Json const>;

constexpr std::string_view kEventsPattern = "/api/v2/chats/{cid}/events";

constexpr std::string_view kReadyData = R"({"source":"public_harness_events"})";
constexpr std::string_view kEventGapData = R"({"reason":"event_gap","resend":false})";
constexpr std::string_view kImageFailedData = R"({"reason":"image_read_failed","resend":false})";

// Frames that are ready at once go out together; past this many bytes they go out before more are taken.
constexpr std::size_t kBatchBytes = 256 * 1024;
// Most events of other threads a stream holds back while it may not read the chat's thread yet (the feed's own
// depth: a stream that holds more has lost track anyway).
constexpr std::size_t kMaxHeldEvents = harness::kEventFeedCapacity;

CoreError invalid_event_cursor()
{
    return core_error("invalid_event_cursor", kGenericErrorMessage, 409);
}

// An event's id when it is a non-negative integer.
std::optional<std::uint64_t> event_id(Json const& event)
{
    Json const& id = json_member(event, "id");
    if (id.is_number_unsigned())
        return id.get<std::uint64_t>();
    if (id.is_number_integer()) {
        auto const value = id.get<std::int64_t>();
        if (value >= 0)
            return static_cast<std::uint64_t>(value);
    }
    return std::nullopt;
}

// Decimal digits with an optional leading "+", within 64 bits.
Result<std::uint64_t> parse_event_cursor(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::unexpected(invalid_event_cursor());
    std::uint64_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::unexpected(invalid_event_cursor());
    return value;
}

// A header value the stream reads as text: every byte a tab or printable ASCII.
bool is_text_value(std::string_view value)
{
    return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// Every value of a query parameter named exactly "cursor", the query read as form-urlencoded pairs.
std::vector<std::string> cursor_values(std::string_view target)
{
    std::vector<std::string> values;
    for (auto& [name, value] : query_pairs(target)) {
        if (name == "cursor")
            values.push_back(std::move(value));
    }
    return values;
}

// The interface's cursor: Last-Event-ID when it is text, else the one "cursor" parameter, else 0.
Result<std::uint64_t> opening_cursor(boost::beast::http::fields const& headers, std::string_view target)
{
    auto const values = cursor_values(target);
    if (values.size() > 1)
        return std::unexpected(invalid_event_cursor());
    if (auto const found = headers.find("Last-Event-ID"); found != headers.end()) {
        std::string_view const value(found->value().data(), found->value().size());
        if (is_text_value(value))
            return parse_event_cursor(value);
    }
    if (values.size() == 1)
        return parse_event_cursor(values.front());
    return std::uint64_t{0};
}

// One open stream: its replay list, its view of the chat's thread and its place in the event feed.
class ChatEventStream {
public:
    ChatEventStream(std::shared_ptr<service::Service> service, std::string chat_id, ChatEventStreamSettings settings)
        : m_service(std::move(service)),
          m_chat_id(std::move(chat_id)),
          m_settings(settings),
          m_subscription(m_service->harness->events().subscribe())
    {
    }

    // Places the stream after the interface's cursor `cursor` (0: none) in the log `snapshot`, taken after the
    // subscription was made.
    void place(std::uint64_t cursor, std::vector<Json> const& snapshot)
    {
        std::uint64_t const first = snapshot.empty() ? 0 : event_id(snapshot.front()).value_or(0);
        std::uint64_t const last = snapshot.empty() ? 0 : event_id(snapshot.back()).value_or(0);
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

    // The chat's thread as read when the stream opened, and the events of it in `snapshot` still to replay.
    void set_thread(std::optional<std::string> thread, std::vector<Json>&& snapshot)
    {
        m_current_thread = std::move(thread);
        m_last_thread_read = SteadyClock::now();
        if (!m_current_thread)
            return;
        for (auto& event : snapshot) {
            auto const id = event_id(event);
            if (id && *id > m_last_sent && json_text_member(event, "thread_id") == *m_current_thread)
                m_replay.push_back(std::move(event));
        }
    }

    // Writes the opening frames and the replay, then follows the feed until it closes or a write fails. Two loops
    // share the stream on its connection's strand: one takes the feed, the other wakes for the keep-alive and for
    // the end of a thread-read window, so an event costs one wake-up and no timer.
    asio::awaitable<void> run(AnswerStream& out)
    {
        append_event_frame(m_batch, {.event = "ready", .id = std::nullopt, .data = kReadyData});
        if (m_gap)
            append_event_frame(m_batch, {.event = "reconcile", .id = std::nullopt, .data = kEventGapData});
        auto replay = std::exchange(m_replay, {});
        for (auto& event : replay) {
            send_event(std::move(event));
            if (m_batch.size() >= kBatchBytes && !co_await emit(out))
                co_return;
        }
        if (!co_await emit(out))
            co_return;

        m_timer.emplace(co_await asio::this_coro::executor);
        (void)co_await (follow_feed(out) || keep_time(out));
    }

private:
    asio::awaitable<void> follow_feed(AnswerStream& out)
    {
        for (;;) {
            auto received = co_await m_subscription.receive();
            bool closed = co_await take(std::move(received));
            // Whatever piled up meanwhile goes out in the same write.
            while (!closed && m_batch.size() < kBatchBytes) {
                auto more = m_subscription.try_receive();
                if (!more)
                    break;
                closed = co_await take(std::move(*more));
            }
            if (!co_await emit(out) || closed)
                co_return;
        }
    }

    asio::awaitable<void> keep_time(AnswerStream& out)
    {
        for (;;) {
            auto deadline = m_last_write + m_settings.keep_alive;
            if (holding())
                deadline = std::min(deadline, window_end());
            m_timer->expires_at(deadline);
            // Cut short when a window opens (the deadline moves closer); then only the deadline is worked out anew.
            (void)co_await m_timer->async_wait(asio::as_tuple(asio::use_awaitable));
            auto const now = SteadyClock::now();
            if (holding() && !m_refreshing && now >= window_end())
                co_await refresh_thread();
            if (m_batch.empty() && !m_writing && now >= m_last_write + m_settings.keep_alive)
                m_batch.assign(kEventStreamKeepAlive);
            if (!co_await emit(out))
                co_return;
        }
    }

    // Sends the frames gathered so far. While the other loop is writing, it leaves them to that write, which goes
    // on until nothing is left; so frames go out in the order they were made. False once a write failed.
    asio::awaitable<bool> emit(AnswerStream& out)
    {
        if (m_writing)
            co_return !m_failed;
        m_writing = true;
        while (!m_batch.empty() && !m_failed) {
            std::string const bytes = std::exchange(m_batch, {});
            m_failed = !co_await out.write(bytes);
            m_last_write = SteadyClock::now();
        }
        m_writing = false;
        co_return !m_failed;
    }

    // One item of the feed; true when the feed closed.
    asio::awaitable<bool> take(Feed::Received received)
    {
        if (std::holds_alternative<async::Closed>(received))
            co_return true;
        if (std::holds_alternative<async::Lagged>(received)) {
            append_event_frame(m_batch, {.event = "reconcile", .id = std::nullopt, .data = kEventGapData});
            co_return false;
        }
        co_await live_event(std::move(std::get<EventPtr>(received)));
        co_return false;
    }

    bool differs(Json const& event) const
    {
        auto const thread = json_text_member(event, "thread_id");
        return m_current_thread ? thread != *m_current_thread : thread.has_value();
    }

    asio::awaitable<void> live_event(EventPtr event)
    {
        if (differs(*event)) {
            if (!m_refreshing && SteadyClock::now() - m_last_thread_read >= m_settings.thread_read_interval) {
                co_await refresh_thread();
            } else {
                // It may be an event of the chat's new thread: held until the thread is read again (by the read
                // under way, or at the end of the window), never dropped unseen.
                hold(std::move(event));
                co_return;
            }
        }
        if (event_id(*event).value_or(0) <= m_last_sent)
            co_return;
        if (!m_current_thread || json_text_member(*event, "thread_id") != *m_current_thread)
            co_return;
        send_event(Json(*event));
    }

    bool holding() const { return !m_held.empty() || m_held_overflow; }
    SteadyClock::time_point window_end() const { return m_last_thread_read + m_settings.thread_read_interval; }

    void hold(EventPtr event)
    {
        if (!json_text_member(*event, "thread_id") || event_id(*event).value_or(0) <= m_last_sent)
            return;
        bool const opens_window = !holding();
        if (m_held.size() >= kMaxHeldEvents) {
            m_held.pop_front();
            m_held_overflow = true;
        }
        m_held.push_back(std::move(event));
        // The timekeeping loop sleeps towards the keep-alive; it now has the window's end to wake for.
        if (opens_window && m_timer)
            m_timer->cancel();
    }

    // Reads the chat's thread again, then sends the held events of that thread (those held while the read was
    // under way included); one that can no longer be sent in order, or a held event forgotten for room, is
    // answered with "reconcile".
    asio::awaitable<void> refresh_thread()
    {
        m_refreshing = true;
        m_last_thread_read = SteadyClock::now();
        auto& store = *m_service->store;
        auto read = co_await service::off_io_thread(
            *m_service, [&store, this] { return history_store::read_chat_thread_id(store, m_chat_id); });
        m_refreshing = false;
        auto previous = std::exchange(m_current_thread, read ? std::move(*read) : std::nullopt);
        auto held = std::exchange(m_held, {});
        bool const overflow = std::exchange(m_held_overflow, false);
        if (!m_current_thread)
            co_return;

        std::vector<EventPtr> ready;
        bool lost = overflow && previous != m_current_thread;
        for (auto& event : held) {
            if (json_text_member(*event, "thread_id") != *m_current_thread)
                continue;
            if (event_id(*event).value_or(0) <= m_last_sent)
                lost = true;
            else
                ready.push_back(std::move(event));
        }
        if (lost)
            append_event_frame(m_batch, {.event = "reconcile", .id = std::nullopt, .data = kEventGapData});
        for (auto& event : ready) {
            if (event_id(*event).value_or(0) > m_last_sent)
                send_event(Json(*event));
        }
    }

    void send_event(Json event)
    {
        // First, so that the event is never sent twice, whatever happens below.
        m_last_sent = event_id(event).value_or(0);
        auto& store = *m_service->store;
        if (!attachments::resolve_event_image(*m_service, store, m_chat_id, event)) {
            append_event_frame(m_batch, {.event = "reconcile", .id = std::nullopt, .data = kImageFailedData});
            return;
        }
        app_store::attach_delivery_files(store, event);
        std::string const data = compact_json(event);
        append_event_frame(m_batch, {.event = "harness", .id = m_last_sent, .data = data});
    }

    std::shared_ptr<service::Service> m_service;
    std::string m_chat_id;
    ChatEventStreamSettings m_settings;
    Feed::Subscriber m_subscription;
    std::vector<Json> m_replay;
    std::optional<std::string> m_current_thread;
    SteadyClock::time_point m_last_thread_read{};
    std::uint64_t m_last_sent = 0;
    bool m_gap = false;
    // Events of other threads that arrived while the thread could not be read again yet, in feed order.
    std::deque<EventPtr> m_held;
    bool m_held_overflow = false;
    bool m_refreshing = false;  // a read of the chat's thread is under way

    // Shared by the two loops of `run`, on the connection's strand.
    std::string m_batch;  // frames made and not yet written
    bool m_writing = false;
    bool m_failed = false;
    SteadyClock::time_point m_last_write = SteadyClock::now();
    std::optional<asio::steady_timer> m_timer;
};

}  // namespace

asio::awaitable<Answer> chat_events_stream(ServerState const& state, std::string chat_id,
                                           boost::beast::http::fields const& headers, std::string_view target,
                                           ChatEventStreamSettings settings)
{
    if (!state.service)
        co_return api_error_response(service::route_not_available());
    auto service = state.service;
    auto& store = *service->store;

    auto exists = co_await service::off_io_thread(
        *service, [&store, &chat_id] { return app_store::require_chat_exists(store, chat_id); });
    if (!exists)
        co_return api_error_response(std::move(exists.error()));
    auto const cursor = opening_cursor(headers, target);
    if (!cursor)
        co_return api_error_response(cursor.error());

    // Subscribed before the snapshot is taken: an event recorded in between is in one or both, and the id test
    // of the live events lets it through once.
    auto stream = std::make_shared<ChatEventStream>(service, chat_id, settings);
    auto snapshot = harness::harness_events_snapshot(*service->harness);
    stream->place(*cursor, snapshot);

    auto thread = co_await service::off_io_thread(
        *service, [&store, &chat_id] { return history_store::read_chat_thread_id(store, chat_id); });
    if (!thread)
        co_return api_error_response(std::move(thread.error()));
    stream->set_thread(std::move(*thread), std::move(snapshot));

    Answer answer = empty_answer(http::status::ok);
    answer.message.set(http::field::content_type, "text/event-stream");
    answer.message.set(http::field::cache_control, "no-cache");
    answer.stream = [stream](AnswerStream& out) { return stream->run(out); };
    co_return answer;
}

void install_event_stream_routes(Router& router, ChatEventStreamSettings settings)
{
    router.set_handler(
        kEventsPattern, RouteMethod::Get,
        [settings](RouteContext& context) {
            auto const& message = context.request.message;
            return chat_events_stream(context.state, percent_decode(context.param("cid")), message,
                                      message.target(), settings);
        },
        BodyUse::Standard);
}

}  // namespace zolk::server
