#include "server/chat_event_stream.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/field.hpp>

#include "foundation/core_error.hpp"
#include "server/chat_event_frame.hpp"
#include "server/error_answer.hpp"
#include "server/percent_decode.hpp"
#include "server/query_params.hpp"
#include "server/router.hpp"
#include "server/server_errors.hpp"
#include "service/dispatch/api_path_router.hpp"

namespace zolk::server {

namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kEventsPattern = "/api/v2/chats/{cid}/events";

constexpr std::string_view kReadyData = R"({"source":"public_harness_events"})";
constexpr std::string_view kEventGapData = R"({"reason":"event_gap","resend":false})";
constexpr std::string_view kImageFailedData = R"({"reason":"image_read_failed","resend":false})";

// Frames that are ready at once go out together; past this many bytes they go out before more are taken.
constexpr std::size_t kBatchBytes = 256 * 1024;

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

// Frames what the projection passes on into the stream's batch.
class FrameSink final : public service::ChatEventSink {
public:
    explicit FrameSink(std::string& batch) : m_batch(batch) {}

    void event(std::uint64_t id, Json const& event) override
    {
        std::string const data = compact_json(event);
        append_event_frame(m_batch, {.event = "harness", .id = id, .data = data});
    }

    void reconcile(service::ReconcileReason reason) override
    {
        std::string_view const data =
            reason == service::ReconcileReason::image_read_failed ? kImageFailedData : kEventGapData;
        append_event_frame(m_batch, {.event = "reconcile", .id = std::nullopt, .data = data});
    }

private:
    std::string& m_batch;
};

// One open stream: the projection it follows and the frames it writes. Two loops share the stream on its
// connection's strand: one takes the feed, the other wakes for the keep-alive and for the end of the projection's
// window of held events, so an event costs one wake-up and no timer.
class ChatEventStream {
public:
    ChatEventStream(std::unique_ptr<service::ChatEventSubscription> subscription, ChatEventStreamSettings settings)
        : m_subscription(std::move(subscription)), m_settings(settings)
    {
    }

    // Writes the opening frames and the replay, then follows the feed until it closes or a write fails.
    asio::awaitable<void> run(AnswerStream& out)
    {
        append_event_frame(m_batch, {.event = "ready", .id = std::nullopt, .data = kReadyData});
        m_subscription->begin(m_sink);
        // The loop's test is a statement of its own: GCC 12 gives this coroutine a frame whose resume point the
        // resumption cannot read when the test is the condition of a `while` around an await.
        for (;;) {
            bool const more = m_subscription->replay_next(m_sink);
            if (!more)
                break;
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
            bool was_holding = m_subscription->wake_at().has_value();
            auto const first = co_await m_subscription->take(m_sink);
            after_take(was_holding);
            bool closed = first == service::FeedTake::closed;
            // Whatever piled up meanwhile goes out in the same write.
            while (!closed && m_batch.size() < kBatchBytes) {
                was_holding = m_subscription->wake_at().has_value();
                auto const more = co_await m_subscription->take_ready(m_sink);
                after_take(was_holding);
                if (more == service::FeedTake::nothing)
                    break;
                closed = more == service::FeedTake::closed;
            }
            if (!co_await emit(out) || closed)
                co_return;
        }
    }

    // When a take made the projection start holding events, the timekeeping loop, asleep towards the keep-alive,
    // now has the end of their window to wake for.
    void after_take(bool was_holding)
    {
        if (!was_holding && m_subscription->wake_at() && m_timer)
            m_timer->cancel();
    }

    asio::awaitable<void> keep_time(AnswerStream& out)
    {
        for (;;) {
            auto deadline = m_last_write + m_settings.keep_alive;
            if (auto const wake = m_subscription->wake_at())
                deadline = std::min(deadline, *wake);
            m_timer->expires_at(deadline);
            // Cut short when a window opens (the deadline moves closer); then only the deadline is worked out anew.
            (void)co_await m_timer->async_wait(asio::as_tuple(asio::use_awaitable));
            auto const now = SteadyClock::now();
            co_await m_subscription->wake(m_sink, now);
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

    std::unique_ptr<service::ChatEventSubscription> m_subscription;
    ChatEventStreamSettings m_settings;

    // Shared by the two loops of `run`, on the connection's strand.
    std::string m_batch;  // frames made and not yet written
    bool m_writing = false;
    bool m_failed = false;
    SteadyClock::time_point m_last_write = SteadyClock::now();
    std::optional<asio::steady_timer> m_timer;
    FrameSink m_sink{m_batch};
};

}  // namespace

asio::awaitable<Answer> chat_events_stream(ServerState const& state, std::string chat_id,
                                           boost::beast::http::fields const& headers, std::string_view target,
                                           ChatEventStreamSettings settings)
{
    if (!state.service)
        co_return api_error_response(service::route_not_available());
    auto opened = co_await service::ChatEventSubscription::open(state.service, std::move(chat_id),
                                                                opening_cursor(headers, target), settings.projection);
    if (!opened)
        co_return api_error_response(std::move(opened).error());
    auto stream = std::make_shared<ChatEventStream>(std::move(*opened), settings);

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
