#include "server/local_server.hpp"

#include <array>
#include <atomic>
#include <variant>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>

#include "server/api_handlers.hpp"
#include "server/router.hpp"
#include "service/service.hpp"
#include "window_host/window_host.hpp"

namespace zolk::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
// A wait on the stop signal is renewed after this long; the signal itself has no deadline.
constexpr auto kStopWaitRound = std::chrono::hours(24);
// After an accept error that is not the listener closing (too many open files, say), the next accept waits this long.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(50);

// How long, and how much, a closing connection goes on reading what the client still sends.
constexpr auto kDrainTime = std::chrono::seconds(2);
constexpr std::size_t kDrainBytes = 4 * 1024 * 1024;

using Strand = asio::strand<asio::any_io_executor>;

// One accepted connection. Its stream's executor is a strand of its own; `idle` tells the stopping server whether
// the session is waiting for a request head (and may be cut) or inside a request (and finishes it). `stop_bell`,
// used on the strand only, expires for good when the server stops: a streamed answer, which has no end of its
// own, ends then.
struct Connection {
    explicit Connection(tcp::socket socket)
        : stream(std::move(socket)), stop_bell(stream.get_executor(), asio::steady_timer::time_point::max())
    {
    }

    beast::tcp_stream stream;
    std::atomic<bool> idle{false};
    asio::steady_timer stop_bell;
};

// What the accept loop and the stop watcher share. Everything but `stopping` is used on `strand` only.
struct ServerRun {
    ServerRun(Strand server_strand, tcp::acceptor listener)
        : strand(std::move(server_strand)), acceptor(std::move(listener)), sessions_done(strand)
    {
    }

    Strand strand;
    tcp::acceptor acceptor;
    asio::steady_timer sessions_done;  // cancelled when the last session ends
    std::vector<std::weak_ptr<Connection>> connections;
    std::size_t live_sessions = 0;
    std::atomic<bool> stopping{false};
};

bool expects_continue(http::request<http::string_body> const& request)
{
    auto const found = request.find(http::field::expect);
    return found != request.end() && beast::iequals(found->value(), "100-continue");
}

// The body as the session reads it for a handler: once, whole, held to the handler's ceiling.
class SessionBody final : public RequestBody {
public:
    SessionBody(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                http::request_parser<http::string_body>& parser, ServerSettings const& settings)
        : m_stream(stream), m_buffer(buffer), m_parser(parser), m_settings(settings)
    {
    }

    asio::awaitable<Outcome> read(std::optional<std::uint64_t> ceiling) override
    {
        if (m_parser.is_done())
            co_return Outcome::Read;
        if (m_attempted)
            co_return Outcome::Failed;
        m_attempted = true;
        // A declared length above the ceiling is refused before a byte of the body is read (and before the client
        // is told to go on sending it).
        auto const declared = m_parser.content_length();
        if (ceiling && declared && *declared > *ceiling)
            co_return Outcome::TooLarge;
        m_parser.body_limit(ceiling ? boost::optional<std::uint64_t>(*ceiling) : boost::none);

        if (expects_continue(m_parser.get())) {
            http::response<http::empty_body> go_on{http::status::continue_, m_parser.get().version()};
            m_stream.expires_after(m_settings.write_timeout);
            auto [error, written] = co_await http::async_write(m_stream, go_on, kAwait);
            (void)written;
            if (error)
                co_return Outcome::Failed;
        }
        m_stream.expires_after(m_settings.body_timeout);
        auto [error, read] = co_await http::async_read(m_stream, m_buffer, m_parser, kAwait);
        (void)read;
        m_stream.expires_never();
        if (error == http::error::body_limit)
            co_return Outcome::TooLarge;
        co_return error ? Outcome::Failed : Outcome::Read;
    }

    bool consumed() const override { return m_parser.is_done(); }

private:
    beast::tcp_stream& m_stream;
    beast::flat_buffer& m_buffer;
    http::request_parser<http::string_body>& m_parser;
    ServerSettings const& m_settings;
    bool m_attempted = false;
};

// Writes one answer. HEAD answers and answers that never carry a body go out as their head alone; every other
// answer gets a Content-Length from its body unless it set one itself.
asio::awaitable<boost::system::error_code> write_answer(beast::tcp_stream& stream, Answer answer,
                                                        http::request<http::string_body> const& request,
                                                        bool keep_alive, std::chrono::milliseconds timeout)
{
    auto& message = answer.message;
    message.version(request.version());
    message.keep_alive(keep_alive);
    unsigned const status = message.result_int();
    bool const never_body = status / 100 == 1 || status == 204 || status == 304;
    if (never_body) {
        message.body().clear();
        message.erase(http::field::content_length);
    } else if (message.find(http::field::content_length) == message.end()) {
        message.prepare_payload();
    }

    stream.expires_after(timeout);
    boost::system::error_code error;
    if (never_body || request.method() == http::verb::head) {
        http::response<http::empty_body> head{std::move(message.base())};
        auto [written_error, written] = co_await http::async_write(stream, head, kAwait);
        (void)written;
        error = written_error;
    } else {
        auto [written_error, written] = co_await http::async_write(stream, message, kAwait);
        (void)written;
        error = written_error;
    }
    stream.expires_never();
    co_return error;
}

// The body of a streamed answer as it goes out: each write at once, as one chunk (HTTP/1.1) or as the bytes
// themselves (HTTP/1.0, whose body ends with the connection).
class ConnectionStream final : public AnswerStream {
public:
    ConnectionStream(beast::tcp_stream& stream, bool chunked, std::chrono::milliseconds timeout)
        : m_stream(stream), m_chunked(chunked), m_timeout(timeout)
    {
    }

    asio::awaitable<bool> write(std::string_view bytes) override
    {
        if (m_failed)
            co_return false;
        if (bytes.empty())
            co_return true;
        auto const buffer = asio::buffer(bytes.data(), bytes.size());
        // Only the write's own timer is set: the client watch keeps its read pending without a deadline.
        m_stream.expires_after(m_timeout);
        boost::system::error_code error;
        if (m_chunked) {
            auto [written_error, written] = co_await asio::async_write(m_stream, http::make_chunk(buffer), kAwait);
            (void)written;
            error = written_error;
        } else {
            auto [written_error, written] = co_await asio::async_write(m_stream, buffer, kAwait);
            (void)written;
            error = written_error;
        }
        m_stream.expires_never();
        m_failed = static_cast<bool>(error);
        co_return !m_failed;
    }

    // Ends a chunked body, unless a write failed before.
    asio::awaitable<void> finish()
    {
        if (m_failed || !m_chunked)
            co_return;
        m_stream.expires_after(m_timeout);
        auto [error, written] = co_await asio::async_write(m_stream, http::make_chunk_last(), kAwait);
        (void)written;
        (void)error;
        m_stream.expires_never();
    }

private:
    beast::tcp_stream& m_stream;
    bool m_chunked;
    std::chrono::milliseconds m_timeout;
    bool m_failed = false;
};

asio::awaitable<void> run_producer(AnswerProducer const& producer, AnswerStream& out)
{
    try {
        co_await producer(out);
    } catch (std::exception const&) {
        // Cancelled because the client went away or the server stops (or failed): the body ends where it stood.
    }
}

// Completes when the client closes its side or the connection fails. Whatever the client still sends during a
// streamed answer is read and dropped: the connection closes after the stream.
asio::awaitable<void> watch_client(beast::tcp_stream& stream)
{
    std::array<char, 1024> sink{};
    for (;;) {
        auto [error, read] = co_await stream.async_read_some(asio::buffer(sink), kAwait);
        (void)read;
        if (error)
            co_return;
    }
}

// Writes a streamed answer: the head, then the producer's body until the producer returns, the client goes away or
// the server stops, whichever comes first. The connection closes afterwards.
asio::awaitable<void> write_streamed_answer(Connection& connection, Answer answer,
                                            http::request<http::string_body> const& request,
                                            std::chrono::milliseconds timeout)
{
    auto& stream = connection.stream;
    auto& message = answer.message;
    bool const chunked = request.version() >= 11;
    message.version(request.version());
    message.keep_alive(false);
    message.body().clear();
    message.erase(http::field::content_length);
    message.chunked(chunked);

    http::response<http::empty_body> head{std::move(message.base())};
    http::response_serializer<http::empty_body> serializer(head);
    stream.expires_after(timeout);
    auto [error, written] = co_await http::async_write_header(stream, serializer, kAwait);
    (void)written;
    stream.expires_never();
    if (error || request.method() == http::verb::head)
        co_return;

    ConnectionStream out(stream, chunked, timeout);
    (void)co_await (run_producer(answer.stream, out) || watch_client(stream) ||
                    connection.stop_bell.async_wait(kAwait));
    co_await out.finish();
}

// The answer to a request head that could not be read as HTTP; the connection closes after it.
asio::awaitable<void> refuse_malformed(beast::tcp_stream& stream, boost::system::error_code const& error,
                                       std::chrono::milliseconds timeout)
{
    Answer answer = error == http::error::header_limit
                        ? plain_text_answer(http::status::request_header_fields_too_large,
                                            "Request Header Fields Too Large")
                        : plain_text_answer(http::status::bad_request, "Bad Request");
    http::request<http::string_body> const stand_in{http::verb::get, "/", 11};
    (void)co_await write_answer(stream, std::move(answer), stand_in, false, timeout);
}

// Closing a socket with unread bytes in it resets the connection, and a reset can make the client lose the answer
// it was sent (a 413 to an upload, say). So after the last answer the session reads and drops what the client is
// still sending, within bounds, before it closes.
asio::awaitable<void> drain_unread(beast::tcp_stream& stream)
{
    std::array<char, 16 * 1024> sink{};
    std::size_t drained = 0;
    stream.expires_after(kDrainTime);
    while (drained < kDrainBytes) {
        auto [error, read] = co_await stream.async_read_some(asio::buffer(sink), kAwait);
        if (error)
            break;
        drained += read;
    }
    stream.expires_never();
}

asio::awaitable<void> run_session(std::shared_ptr<Connection> connection, std::shared_ptr<Router const> router,
                                  std::shared_ptr<ServerRun> run, ServerSettings settings)
{
    auto& stream = connection->stream;
    std::optional<asio::ip::address> peer;
    {
        boost::system::error_code error;
        auto const endpoint = stream.socket().remote_endpoint(error);
        if (!error)
            peer = endpoint.address();
    }

    beast::flat_buffer buffer;
    bool unread_input = false;  // the session ends with bytes of the client's still unread
    for (;;) {
        http::request_parser<http::string_body> parser;
        // The route's limit applies once the head says which route it is.
        parser.body_limit(boost::none);

        // Seen by the stop watcher: set idle before looking at `stopping`, so one of the two always notices.
        connection->idle.store(true);
        if (run->stopping.load())
            break;
        stream.expires_after(settings.header_timeout);
        auto [error, read] = co_await http::async_read_header(stream, buffer, parser, kAwait);
        (void)read;
        connection->idle.store(false);
        stream.expires_never();
        if (error) {
            if (error.category() == http::make_error_code(http::error::end_of_stream).category() &&
                error != http::error::end_of_stream &&
                error != http::error::partial_message) {
                co_await refuse_malformed(stream, error, settings.write_timeout);
                unread_input = true;
            }
            break;
        }

        SessionBody body(stream, buffer, parser, settings);
        IncomingRequest request{.message = parser.get(), .body = body, .peer = peer};
        Answer answer = co_await router->answer(request);
        unsigned const status = answer.message.result_int();
        if (answer.stream && status / 100 != 1 && status != 204 && status != 304) {
            co_await write_streamed_answer(*connection, std::move(answer), parser.get(), settings.write_timeout);
            unread_input = !body.consumed();
            break;
        }
        // A body left unread cannot be skipped safely: the connection ends with this answer.
        bool const keep_alive = parser.get().keep_alive() && body.consumed() && !run->stopping.load();
        auto const written = co_await write_answer(stream, std::move(answer), parser.get(), keep_alive,
                                                   settings.write_timeout);
        unread_input = !body.consumed();
        if (written || !keep_alive)
            break;
    }
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    if (unread_input)
        co_await drain_unread(stream);
}

// On the server strand: waits for the stop signal, then closes the listener, cuts the idle connections and ends
// the streamed answers.
asio::awaitable<void> watch_stop(StopReceiver stop, std::shared_ptr<ServerRun> run)
{
    for (;;) {
        auto received = co_await stop.receive_for(kStopWaitRound);
        if (!std::holds_alternative<async::TimedOut>(received))
            break;
    }
    run->stopping.store(true);
    boost::system::error_code ignored;
    run->acceptor.close(ignored);
    for (auto const& weak : run->connections) {
        if (auto connection = weak.lock()) {
            asio::post(connection->stream.get_executor(), [connection] {
                // Checked again on the connection's strand: a session that took up a request meanwhile finishes it.
                if (connection->idle.load())
                    connection->stream.cancel();
                // Expired for good, so a stream that starts after this moment ends at once too.
                connection->stop_bell.expires_at(asio::steady_timer::time_point::min());
            });
        }
    }
}

asio::awaitable<void> accept_connections(std::shared_ptr<ServerRun> run, std::shared_ptr<Router const> router,
                                         StopReceiver stop, ServerSettings settings)
{
    asio::co_spawn(run->strand, watch_stop(std::move(stop), run), asio::detached);
    auto const io_executor = run->acceptor.get_executor();
    asio::steady_timer retry(run->strand);
    while (!run->stopping.load()) {
        auto [error, socket] = co_await run->acceptor.async_accept(asio::make_strand(io_executor), kAwait);
        if (error) {
            if (run->stopping.load() || !run->acceptor.is_open())
                break;
            retry.expires_after(kAcceptRetryDelay);
            (void)co_await retry.async_wait(kAwait);
            continue;
        }
        auto connection = std::make_shared<Connection>(tcp::socket(std::move(socket)));
        std::erase_if(run->connections, [](auto const& weak) { return weak.expired(); });
        run->connections.push_back(connection);
        ++run->live_sessions;
        auto const session_executor = connection->stream.get_executor();
        asio::co_spawn(session_executor, run_session(std::move(connection), router, run, settings),
                       [run](std::exception_ptr) {
                           asio::post(run->strand, [run] {
                               if (--run->live_sessions == 0)
                                   run->sessions_done.cancel();
                           });
                       });
    }
    while (run->live_sessions > 0) {
        run->sessions_done.expires_at(asio::steady_timer::time_point::max());
        (void)co_await run->sessions_done.async_wait(kAwait);
    }
}

}  // namespace

class LocalListener::Impl {
public:
    explicit Impl(tcp::acceptor listener) : acceptor(std::move(listener)) {}
    tcp::acceptor acceptor;
};

LocalListener::LocalListener(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
LocalListener::LocalListener(LocalListener&&) noexcept = default;
LocalListener& LocalListener::operator=(LocalListener&&) noexcept = default;
LocalListener::~LocalListener() = default;

Result<LocalListener> LocalListener::bind(asio::any_io_executor executor, std::uint16_t port)
{
    tcp::acceptor acceptor(executor);
    tcp::endpoint const endpoint(asio::ip::address_v4::loopback(), port);
    boost::system::error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (!error)
        acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        return std::unexpected(io_error());
    return LocalListener(std::make_unique<Impl>(std::move(acceptor)));
}

std::uint16_t LocalListener::port() const
{
    boost::system::error_code error;
    auto const endpoint = m_impl->acceptor.local_endpoint(error);
    return error ? 0 : endpoint.port();
}

std::shared_ptr<Router> build_api_router(RouterOptions options)
{
    record_server_port(options.port);
    ServerState state = make_server_state(options.port, std::move(options.service), std::move(options.ensure_viewer));
    if (options.window_host) {
        state.window_host = options.window_host;
        window_host::set_window_host(std::move(options.window_host));
    }
    auto router = std::make_shared<Router>(std::move(state), std::move(options.interface_folder));
    install_api_handlers(*router);
    return router;
}

std::shared_ptr<Router> start_local_server(std::shared_ptr<service::Service> service,
                                           std::filesystem::path const& runtime_folder, std::uint16_t port)
{
    return build_api_router(RouterOptions{.service = std::move(service),
                                          .interface_folder = runtime_folder / "ui-dist",
                                          .port = port,
                                          .ensure_viewer = {}});
}

asio::awaitable<void> serve_local(LocalListener listener, std::shared_ptr<Router const> router, StopReceiver stop,
                                  ServerSettings settings)
{
    auto const executor = co_await asio::this_coro::executor;
    Strand strand = asio::make_strand(executor);
    auto run = std::make_shared<ServerRun>(strand, std::move(listener.impl().acceptor));
    co_await asio::co_spawn(strand, accept_connections(run, std::move(router), std::move(stop), settings),
                            asio::use_awaitable);
}

}  // namespace zolk::server
