// The chat event stream over a real socket: a real service and harness, the fake engine as a real child sending the
// notifications, and a client that reads the stream as it arrives. What the service's projection passes on, and when
// it says "reconcile", is its own (tests/service/chat_event_projection_test.cpp); here, the cursor read from the
// request, the frames, the keep-alive and the stream's life.
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <gtest/gtest.h>

#include "harness/connection/connect_engine.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/connection/engine_stop.hpp"
#include "harness/journal/event_log.hpp"
#include "server/chat_event_stream.hpp"
#include "server/server_fixture.hpp"
#include "support/eventually.hpp"

namespace zolk::server::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using zolk::testing::fake_step::notify;
using zolk::testing::fake_step::reply;

constexpr std::string_view kChat = "5d1c0a52-8a44-4d5e-9a55-0c1f3f3b0a01";
constexpr std::string_view kOtherChat = "5d1c0a52-8a44-4d5e-9a55-0c1f3f3b0a02";
constexpr std::string_view kThread = "thread-chat";
constexpr std::string_view kNewThread = "thread-chat-new";
constexpr std::string_view kOtherThread = "thread-other";

struct Frame {
    std::string event;               // empty for a comment
    std::optional<std::string> id;
    std::string data;
    bool comment = false;
};

// Splits a stream body into its frames (a trailing part without its empty line is not one yet).
std::vector<Frame> parse_frames(std::string_view body)
{
    std::vector<Frame> frames;
    for (;;) {
        auto const end = body.find("\n\n");
        if (end == std::string_view::npos)
            return frames;
        std::string_view block = body.substr(0, end);
        body.remove_prefix(end + 2);
        Frame frame;
        while (!block.empty()) {
            auto const eol = block.find('\n');
            std::string_view const line = block.substr(0, eol);
            block = eol == std::string_view::npos ? std::string_view{} : block.substr(eol + 1);
            if (line.starts_with(":"))
                frame.comment = true;
            else if (line.starts_with("event: "))
                frame.event = line.substr(7);
            else if (line.starts_with("id: "))
                frame.id = std::string(line.substr(4));
            else if (line.starts_with("data: "))
                frame.data = line.substr(6);
        }
        frames.push_back(std::move(frame));
    }
}

// A client of one event stream on a real socket: sends the request, reads the head, then the body as it comes.
class StreamClient {
public:
    StreamClient(std::uint16_t port, std::string const& request, std::optional<int> receive_buffer = std::nullopt)
        : m_socket(m_io)
    {
        m_socket.open(tcp::v4());
        if (receive_buffer)
            m_socket.set_option(asio::socket_base::receive_buffer_size(*receive_buffer));
        m_socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
        asio::write(m_socket, asio::buffer(request));
        m_parser.body_limit(boost::none);
        m_parser.on_chunk_body(m_on_chunk);
        bool done = false;
        boost::system::error_code result;
        beast::http::async_read_header(m_socket, m_buffer, m_parser, [&](boost::system::error_code error, std::size_t) {
            result = error;
            done = true;
        });
        m_io.run_for(10s);
        if (!done || result)
            ADD_FAILURE() << "no answer head: " << result.message();
    }

    [[nodiscard]] unsigned status() { return m_parser.get().result_int(); }
    [[nodiscard]] std::string header(std::string_view name)
    {
        auto const found = m_parser.get().find(name);
        return found == m_parser.get().end() ? std::string() : std::string(found->value());
    }

    // Reads until `done` holds for the body so far, the stream ends or `timeout` passes; answers whether it held.
    bool read_until(std::function<bool(std::string const&)> const& done, std::chrono::milliseconds timeout = 10s)
    {
        auto const give_up = std::chrono::steady_clock::now() + timeout;
        while (!done(m_body)) {
            auto const left = give_up - std::chrono::steady_clock::now();
            if (m_ended || left <= 0ms)
                return false;
            read_some(std::chrono::duration_cast<std::chrono::milliseconds>(left));
        }
        return true;
    }

    // Reads until there are `count` frames; answers them all.
    std::vector<Frame> frames(std::size_t count, std::chrono::milliseconds timeout = 10s)
    {
        (void)read_until([count](std::string const& body) { return parse_frames(body).size() >= count; }, timeout);
        return parse_frames(m_body);
    }

    // Reads for `duration` and answers every frame so far.
    std::vector<Frame> frames_after(std::chrono::milliseconds duration)
    {
        (void)read_until([](std::string const&) { return false; }, duration);
        return parse_frames(m_body);
    }

    // True when the server ends the stream within `timeout`.
    bool ends_within(std::chrono::milliseconds timeout)
    {
        (void)read_until([](std::string const&) { return false; }, timeout);
        return m_ended;
    }

    [[nodiscard]] std::string const& body() const { return m_body; }

private:
    void read_some(std::chrono::milliseconds timeout)
    {
        bool done = false;
        boost::system::error_code result;
        beast::http::async_read_some(m_socket, m_buffer, m_parser, [&](boost::system::error_code error, std::size_t) {
            result = error;
            done = true;
        });
        m_io.restart();
        m_io.run_for(timeout);
        if (!done) {
            m_socket.cancel();
            m_io.restart();
            m_io.run();
            return;
        }
        if (result || m_parser.is_done())
            m_ended = true;
    }

    asio::io_context m_io;
    tcp::socket m_socket;
    beast::flat_buffer m_buffer;
    beast::http::response_parser<beast::http::empty_body> m_parser;
    std::string m_body;
    bool m_ended = false;
    std::function<std::uint64_t(std::uint64_t, beast::string_view, boost::system::error_code&)> m_on_chunk =
        [this](std::uint64_t, beast::string_view bytes, boost::system::error_code&) {
            m_body.append(bytes.data(), bytes.size());
            return bytes.size();
        };
};

std::vector<Frame> harness_frames(std::vector<Frame> const& frames)
{
    std::vector<Frame> out;
    for (auto const& frame : frames) {
        if (frame.event == "harness")
            out.push_back(frame);
    }
    return out;
}

std::vector<std::uint64_t> ids_of(std::vector<Frame> const& frames)
{
    std::vector<std::uint64_t> ids;
    for (auto const& frame : harness_frames(frames))
        ids.push_back(std::stoull(frame.id.value_or("0")));
    return ids;
}

std::size_t count_event(std::vector<Frame> const& frames, std::string_view event, std::string_view data = {})
{
    return static_cast<std::size_t>(std::ranges::count_if(frames, [&](Frame const& frame) {
        return frame.event == event && (data.empty() || frame.data == data);
    }));
}

constexpr std::string_view kReady = R"({"source":"public_harness_events"})";
constexpr std::string_view kGap = R"({"reason":"event_gap","resend":false})";
constexpr std::string_view kImageFailed = R"({"reason":"image_read_failed","resend":false})";

class ChatEventStreamTest : public ServerFixture {
public:
    void SetUp() override
    {
        ServerFixture::SetUp();
        if (HasFatalFailure())
            return;
        exec("INSERT INTO desktop_profile(key,value) VALUES('personalization',?1)",
             std::string_view(R"({"completed":true,"name":"Zolk","stage":"complete"})"));
        add_chat(kChat, kThread);
        add_chat(kOtherChat, kOtherThread);
        for (auto thread : {kThread, kNewThread, kOtherThread}) {
            harness->threads().register_thread(std::string(thread), dir.path().string());
        }
    }

    void TearDown() override
    {
        ServerFixture::TearDown();
        if (engine_started)
            run(harness::stop_engine(*harness));
    }

    template <class... Args>
    void exec(std::string_view sql, Args const&... args)
    {
        auto lock = ZOLK_ASSERT_OK(service->store().lock());
        ZOLK_ASSERT_OK(lock->execute(sql, args...));
    }

    void add_chat(std::string_view id, std::string_view thread)
    {
        exec(kInsertChat, std::string(id), "Nuevo chat", std::string(thread), "ready", 1);
    }

    // A batch of agent message deltas the engine sends when asked for it: one per thread listed, in order.
    void batch(std::string const& name, std::vector<std::string_view> threads)
    {
        std::vector<Json> steps;
        for (std::size_t i = 0; i < threads.size(); ++i) {
            steps.push_back(notify("item/agentMessage/delta", Json{{"threadId", threads[i]},
                                                                   {"turnId", "turn-1"},
                                                                   {"itemId", "item-" + name},
                                                                   {"delta", name + "-" + std::to_string(i)}}));
        }
        steps.push_back(reply(Json::object()));
        scenario.rule({.method = "config/read", .params = Json{{"batch", name}}, .then = std::move(steps)});
    }

    void start_engine()
    {
        scenario.on("account/read", {reply(Json{{"account", {{"type", "chatgpt"}}}})});
        scenario.write();
        auto connected = run(harness::connect_engine(harness));
        ASSERT_TRUE(connected.has_value()) << connected.error();
        engine_started = true;
    }

    // Has the engine send the batch and waits until the harness recorded all of it; answers the last event's id.
    std::uint64_t emit(std::string const& name, std::size_t count)
    {
        auto const before = newest_id();
        auto answered = run(harness::engine_request(*harness, "config/read", Json{{"batch", name}}));
        EXPECT_TRUE(answered.has_value()) << answered.error();
        EXPECT_TRUE(zolk::testing::eventually([&] { return newest_id() >= before + count; }));
        return newest_id();
    }

    std::uint64_t newest_id() { return harness::thread_event_cursor(*harness, "").second; }

    // An event recorded straight into the harness's log and feed, as a notification handler records it.
    std::uint64_t record(std::string_view thread, Json data)
    {
        auto const event = harness::record_harness_event(
            *harness, {.method = "item/completed",
                       .thread_id = thread,
                       .turn_id = std::string("turn-1"),
                       .data = std::move(data),
                       .generation = harness->operations().connection()});
        return event["id"].get<std::uint64_t>();
    }

    std::string stream_request(std::string const& query = {},
                               std::vector<std::pair<std::string, std::string>> headers = {},
                               std::string_view chat = kChat) const
    {
        auto request = api_request("GET", "/api/v2/chats/" + std::string(chat) + "/events" + query);
        request.headers.insert(request.headers.end(), headers.begin(), headers.end());
        return request_text(request);
    }

    void serve_with(ChatEventStreamSettings settings)
    {
        build();
        install_event_stream_routes(*router, settings);
        serve();
    }

    bool engine_started = false;
};

TEST_F(ChatEventStreamTest, AStreamSaysReadyThenForwardsOnlyTheEventsOfItsChatsThreadAsTheyAreRecorded)
{
    batch("mixed", {kThread, kOtherThread, kThread});
    start_engine();
    serve();

    StreamClient client(port, stream_request());
    ASSERT_EQ(client.status(), 200u);
    EXPECT_EQ(client.header("Content-Type"), "text/event-stream");
    EXPECT_EQ(client.header("Cache-Control"), "no-store");
    EXPECT_EQ(client.header("X-Content-Type-Options"), "nosniff");
    EXPECT_FALSE(client.header("Content-Security-Policy").empty());
    auto opening = client.frames(1);
    ASSERT_EQ(opening.size(), 1u);
    EXPECT_EQ(opening[0].event, "ready");
    EXPECT_EQ(opening[0].data, kReady);
    EXPECT_EQ(client.body(), std::string("event: ready\ndata: ") + std::string(kReady) + "\n\n");

    auto const last = emit("mixed", 3);
    auto const frames = client.frames(3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(ids_of(frames), (std::vector<std::uint64_t>{last - 2, last}));
    for (auto const& frame : harness_frames(frames)) {
        auto const parsed = parse_json(frame.data);
        ASSERT_TRUE(parsed.has_value()) << frame.data;
        Json const& event = *parsed;
        EXPECT_EQ(event["thread_id"], kThread);
        EXPECT_EQ(event["method"], "item/agentMessage/delta");
        EXPECT_EQ(std::to_string(event["id"].get<std::uint64_t>()), *frame.id);
        EXPECT_EQ(frame.data, compact_json(event));
    }
    EXPECT_EQ(count_event(client.frames_after(300ms), "harness"), 2u);
}

TEST_F(ChatEventStreamTest, ReplayStartsAfterTheCursorOrLastEventIdAndNeverRepeatsAnEvent)
{
    batch("first", {kThread, kOtherThread, kThread, kThread});
    batch("second", {kThread, kThread});
    start_engine();
    serve();
    auto const last = emit("first", 4);
    std::vector<std::uint64_t> const mine{last - 3, last - 1, last};

    struct Case {
        std::string name;
        std::string query;
        std::vector<std::pair<std::string, std::string>> headers;
        std::vector<std::uint64_t> replayed;
    };
    std::vector<Case> const cases{
        {"no cursor", "", {}, mine},
        {"cursor 0", "?cursor=0", {}, mine},
        {"cursor in the middle", "?cursor=" + std::to_string(last - 1), {}, {last}},
        {"cursor with a plus", "?other=1&cursor=%2B" + std::to_string(last - 1), {}, {last}},
        {"cursor at the newest", "?cursor=" + std::to_string(last), {}, {}},
        {"the header wins over the query", "?cursor=1", {{"Last-Event-ID", std::to_string(last - 1)}}, {last}},
        {"a header that is not text leaves the query", "?cursor=" + std::to_string(last - 1),
         {{"Last-Event-ID", "\xff"}}, {last}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StreamClient client(port, stream_request(c.query, c.headers));
        ASSERT_EQ(client.status(), 200u);
        auto const frames = client.frames(1 + c.replayed.size());
        EXPECT_EQ(frames.front().event, "ready");
        EXPECT_EQ(count_event(frames, "reconcile"), 0u);
        EXPECT_EQ(ids_of(frames), c.replayed);
    }

    // A client that got everything, went away and came back with the last id it saw gets only what it missed,
    // each event once, and then the live ones.
    {
        StreamClient first(port, stream_request());
        ASSERT_EQ(ids_of(first.frames(4)), mine);
    }
    auto const newest = emit("second", 2);
    StreamClient again(port, stream_request("", {{"Last-Event-ID", std::to_string(last)}}));
    EXPECT_EQ(ids_of(again.frames(3)), (std::vector<std::uint64_t>{newest - 1, newest}));
    auto const live = record(kThread, Json{{"type", "agentMessage"}});
    EXPECT_EQ(ids_of(again.frames(4)), (std::vector<std::uint64_t>{newest - 1, newest, live}));
    EXPECT_EQ(ids_of(again.frames_after(200ms)).size(), 3u);
}

TEST_F(ChatEventStreamTest, BadCursorsAreRefusedAfterTheChatIsFoundAndUnknownChatsAre404)
{
    serve();
    struct Case {
        std::string name;
        std::string query;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    std::vector<Case> const cases{
        {"negative", "?cursor=-1", {}},
        {"hexadecimal", "?cursor=0x11", {}},
        {"trailing space", "?cursor=17%20", {}},
        {"plus alone", "?cursor=%2B", {}},
        {"empty", "?cursor=", {}},
        {"twenty-one digits", "?cursor=123456789012345678901", {}},
        {"one past 64 bits", "?cursor=18446744073709551616", {}},
        {"empty Last-Event-ID", "", {{"Last-Event-ID", ""}}},
        {"two cursors beside a good header", "?cursor=1&cursor=2", {{"Last-Event-ID", "3"}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = api_request("GET", "/api/v2/chats/" + std::string(kChat) + "/events" + c.query);
        request.headers.insert(request.headers.end(), c.headers.begin(), c.headers.end());
        auto const reply = send(port, request);
        EXPECT_EQ(reply.status, 409u);
        EXPECT_EQ(reply.body, R"({"code":"invalid_event_cursor","error":")" + std::string(kGenericErrorMessage) +
                                  R"("})");
    }

    auto const unknown = send(port, api_request("GET", "/api/v2/chats/no-such-chat/events?cursor=-1"));
    EXPECT_EQ(unknown.status, 404u);
    EXPECT_EQ(unknown.body, R"({"code":"not_found","error":"Este chat no existe."})");
    EXPECT_EQ(unknown.header("Cache-Control"), "no-store");

    auto const without_session = send(port, request("GET", "/api/v2/chats/" + std::string(kChat) + "/events"));
    EXPECT_EQ(without_session.status, 403u);
}

TEST_F(ChatEventStreamTest, EachReconcileOfTheProjectionIsAFrameWithItsReason)
{
    // A thread id the image store would never accept.
    exec("UPDATE desktop_chats SET thread_id=?1 WHERE id=?2", std::string("thread.with.dots"), std::string(kChat));
    serve();
    // An empty log and a cursor from an earlier run.
    StreamClient client(port, stream_request("?cursor=5"));
    ASSERT_EQ(client.frames(2).size(), 2u);
    (void)record("thread.with.dots", Json{{"type", "imageGeneration"}, {"item_id", "img-1"}});
    auto const after = record("thread.with.dots", Json{{"type", "agentMessage"}});
    auto const frames = client.frames(4);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].event, "ready");
    EXPECT_EQ(frames[1].event, "reconcile");
    EXPECT_EQ(frames[1].data, kGap);
    EXPECT_FALSE(frames[1].id.has_value());
    EXPECT_EQ(frames[2].event, "reconcile");
    EXPECT_EQ(frames[2].data, kImageFailed);
    EXPECT_EQ(ids_of(frames), (std::vector<std::uint64_t>{after}));
}

TEST_F(ChatEventStreamTest, AQuietStreamWritesAKeepAliveCommentAfterTheQuietTime)
{
    serve_with({.keep_alive = 200ms});
    StreamClient client(port, stream_request());
    ASSERT_TRUE(client.read_until([](std::string const& body) { return body.find(":\n\n") != std::string::npos; },
                                  5s));
    EXPECT_EQ(client.body(), std::string("event: ready\ndata: ") + std::string(kReady) + "\n\n:\n\n");
    // Events of other chats are no frames: the stream stays quiet and goes on keeping alive.
    (void)record(kOtherThread, Json{{"type", "agentMessage"}});
    ASSERT_TRUE(client.read_until([](std::string const& body) { return body.ends_with(":\n\n:\n\n"); }, 5s));
}

TEST_F(ChatEventStreamTest, StoppingTheServerEndsItsOpenStreams)
{
    serve();
    StreamClient first(port, stream_request());
    StreamClient second(port, stream_request("?cursor=0"));
    ASSERT_EQ(first.frames(1).size(), 1u);
    ASSERT_EQ(second.frames(1).size(), 1u);
    EXPECT_TRUE(stop());
    EXPECT_TRUE(first.ends_within(5s));
    EXPECT_TRUE(second.ends_within(5s));
}

TEST_F(ChatEventStreamTest, AnHttp10ClientGetsTheFramesAsTheyAreUntilTheConnectionEnds)
{
    serve();
    auto request = api_request("GET", "/api/v2/chats/" + std::string(kChat) + "/events");
    std::string raw = request_text(request);
    raw.replace(raw.find("HTTP/1.1"), 8, "HTTP/1.0");
    auto stopping = std::async(std::launch::async, [this] {
        std::this_thread::sleep_for(500ms);
        return stop();
    });
    auto const reply = exchange_raw(port, raw);
    EXPECT_TRUE(stopping.get());
    EXPECT_EQ(reply.status, 200u);
    EXPECT_FALSE(reply.has_header("Transfer-Encoding"));
    EXPECT_FALSE(reply.has_header("Content-Length"));
    EXPECT_EQ(reply.body, std::string("event: ready\ndata: ") + std::string(kReady) + "\n\n");
}

TEST_F(ChatEventStreamTest, AHeadRequestGetsTheStreamsHeadAlone)
{
    serve();
    auto const reply = send(port, api_request("HEAD", "/api/v2/chats/" + std::string(kChat) + "/events"));
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.header("Content-Type"), "text/event-stream");
    EXPECT_EQ(reply.header("Cache-Control"), "no-store");
    EXPECT_TRUE(reply.body.empty());
}

TEST_F(ChatEventStreamTest, AClientThatGoesAwayLeavesTheFeed)
{
    serve();
    auto const before = harness->events().subscriber_count();
    {
        StreamClient client(port, stream_request());
        ASSERT_EQ(client.frames(1).size(), 1u);
        EXPECT_EQ(harness->events().subscriber_count(), before + 1);
    }
    EXPECT_TRUE(zolk::testing::eventually([&] { return harness->events().subscriber_count() == before; }));
}

}  // namespace
}  // namespace zolk::server::testing
