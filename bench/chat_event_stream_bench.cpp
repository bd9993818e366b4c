// The chat event stream: the delay from a harness event being recorded to a client reading its frame off the
// socket, with 100 streams open on a real local server (four io threads). Two shapes:
// - one hundred chats, one stream each: an event of one chat's thread reaches its one stream (the 99 others drop
//   it); reported per event (and, as a baseline, the same with one chat and its one stream);
// - one chat followed by one hundred streams: the same event reaches all of them; reported to the last client.
// Run: build/bench/bench/zolk_chat_event_stream_bench
#include <poll.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "bench_support.hpp"

#include "app_store/app_store.hpp"
#include "async/one_shot.hpp"
#include "async/runtime.hpp"
#include "composition/service_start.hpp"
#include "harness/journal/event_log.hpp"
#include "harness/harness.hpp"
#include "server/local_server.hpp"
#include "server/router.hpp"
#include "service/open_service.hpp"
#include "service/service.hpp"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace zolk;
using Clock = std::chrono::steady_clock;

constexpr int kStreams = 100;

std::string chat_id(int n)
{
    std::string digits = std::to_string(n);
    return "5d1c0a52-8a44-4d5e-9a55-" + std::string(12 - digits.size(), '0') + digits;
}

std::string thread_id(int n) { return "bench-thread-" + std::to_string(n); }

// A served local server over a service whose engine never starts: events are recorded straight into the harness.
struct BenchServer {
    fs::path root = bench::fresh_folder();
    std::unique_ptr<async::Runtime> runtime;
    std::shared_ptr<harness::Harness> harness;
    std::shared_ptr<service::Service> service;
    std::shared_ptr<server::Router> router;
    std::optional<server::StopSender> stop;
    std::future<void> serving;
    std::uint16_t port = 0;

    explicit BenchServer(int chats)
    {
        auto started = async::Runtime::start(async::RuntimeOptions{.io_threads = 4, .blocking_threads = 2});
        if (!started)
            std::abort();
        runtime = std::move(*started);
        auto created = harness::Harness::create(harness::HarnessOptions{
            .data_root = root, .codex_runtime = {"/bin/true", std::string(64, '0')}, .executor = runtime->executor()});
        if (!created)
            std::abort();
        harness = std::move(*created);
        auto opened = composition::open_service(
            service::ServiceOptions{.root = root,
                                    .app_db_path = root / ".zolk-runtime" / "core" / "app.sqlite3",
                                    .harness = harness,
                                    .blocking_executor = runtime->blocking_executor()});
        if (!opened)
            std::abort();
        service = std::move(*opened);
        {
            auto lock = service->store().lock();
            if (!lock)
                std::abort();
            for (int n = 0; n < chats; ++n) {
                auto inserted = (*lock)->execute(
                    "INSERT INTO desktop_chats(id,name,thread_id,state,pinned,created_at,updated_at) "
                    "VALUES(?1,'Nuevo chat',?2,'ready',0,1,1)",
                    chat_id(n), thread_id(n));
                if (!inserted)
                    std::abort();
            }
        }
        auto listener = server::LocalListener::bind(runtime->executor(), 0);
        if (!listener)
            std::abort();
        port = listener->port();
        router = server::build_api_router(server::RouterOptions{.service = service,
                                                                .interface_folder = root / "ui-dist",
                                                                .port = port});
        auto [sender, receiver] = async::OneShot<server::StopServer>::create();
        stop.emplace(std::move(sender));
        serving = asio::co_spawn(runtime->executor(),
                                 server::serve_local(std::move(*listener), router, std::move(receiver)),
                                 asio::use_future);
    }
    BenchServer(BenchServer const&) = delete;
    BenchServer& operator=(BenchServer const&) = delete;
    ~BenchServer()
    {
        stop->send(server::StopServer{});
        serving.wait();
        router.reset();
        service.reset();
        harness.reset();
        runtime.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Records one event on the thread and answers its id.
    std::uint64_t record(std::string const& thread)
    {
        auto const event =
            harness::record_harness_event(*harness, {.method = "item/agentMessage/delta",
                                                     .thread_id = thread,
                                                     .turn_id = std::string("turn-1"),
                                                     .data = Json{{"delta", "hola"}, {"item_id", "item-1"}},
                                                     .generation = harness->operations().connection()});
        return event["id"].get<std::uint64_t>();
    }
};

// One open stream, read with plain blocking sockets.
class StreamReader {
public:
    StreamReader(std::uint16_t port, std::string const& host, std::string const& token, std::string const& chat)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            std::abort();
        std::string const request = "GET /api/v2/chats/" + chat + "/events HTTP/1.1\r\nHost: " + host +
                                    "\r\nCookie: zolk_session=" + token + "\r\n\r\n";
        if (::send(m_fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
            std::abort();
        wait_for("event: ready");
    }
    StreamReader(StreamReader const&) = delete;
    StreamReader& operator=(StreamReader const&) = delete;
    ~StreamReader() { ::close(m_fd); }

    [[nodiscard]] int fd() const { return m_fd; }

    // Reads what is there; true once `text` was read.
    bool take_and_find(std::string_view text)
    {
        char buffer[16 * 1024];
        auto const read = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (read <= 0)
            std::abort();
        m_seen.append(buffer, static_cast<std::size_t>(read));
        return found(text);
    }

    void wait_for(std::string_view text)
    {
        if (found(text))
            return;
        for (;;) {
            pollfd one{.fd = m_fd, .events = POLLIN, .revents = 0};
            if (::poll(&one, 1, 10'000) <= 0) {
                std::fprintf(stderr, "no \"%.*s\" within 10 s; read so far: %s\n", static_cast<int>(text.size()),
                             text.data(), m_seen.c_str());
                std::abort();
            }
            if (take_and_find(text))
                return;
        }
    }

private:
    bool found(std::string_view text)
    {
        auto const at = m_seen.find(text);
        if (at == std::string::npos) {
            // Keep only a tail that could still hold the start of the text.
            if (m_seen.size() > 4096)
                m_seen.erase(0, m_seen.size() - 64);
            return false;
        }
        m_seen.erase(0, at + text.size());
        return true;
    }

    int m_fd = -1;
    std::string m_seen;
};

void report(benchmark::State& state, std::vector<double>& delays_us)
{
    if (delays_us.empty())
        return;
    std::ranges::sort(delays_us);
    state.counters["mean_us"] = std::accumulate(delays_us.begin(), delays_us.end(), 0.0) / delays_us.size();
    state.counters["p50_us"] = delays_us[delays_us.size() / 2];
    state.counters["p99_us"] = delays_us[std::min(delays_us.size() - 1, delays_us.size() * 99 / 100)];
    state.counters["max_us"] = delays_us.back();
}

// `streams` chats with a stream each; every iteration records one event of the next chat's thread and waits for
// its stream's client to read the frame.
void BM_ChatEventToClientAmongStreams(benchmark::State& state)
{
    int const streams = static_cast<int>(state.range(0));
    BenchServer bench(streams);
    std::vector<std::unique_ptr<StreamReader>> readers;
    for (int n = 0; n < streams; ++n)
        readers.push_back(std::make_unique<StreamReader>(bench.port, bench.router->state().host,
                                                         bench.router->state().session_token, chat_id(n)));
    std::vector<double> delays_us;
    int next = 0;
    for (auto _ : state) {
        int const n = next++ % streams;
        auto const started = Clock::now();
        auto const id = bench.record(thread_id(n));
        readers[n]->wait_for("id: " + std::to_string(id) + "\n");
        delays_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    }
    report(state, delays_us);
}
// One stream alone is the baseline; the figure asked for is the one with 100.
BENCHMARK(BM_ChatEventToClientAmongStreams)->Arg(1)->Arg(kStreams)->UseRealTime()->Unit(benchmark::kMicrosecond);

// 100 streams of one chat; every iteration records one event of its thread and waits until every client read it.
void BM_ChatEventToHundredClientsOfOneChat(benchmark::State& state)
{
    BenchServer bench(1);
    std::vector<std::unique_ptr<StreamReader>> readers;
    for (int n = 0; n < kStreams; ++n)
        readers.push_back(std::make_unique<StreamReader>(bench.port, bench.router->state().host,
                                                         bench.router->state().session_token, chat_id(0)));
    std::vector<double> last_us;
    for (auto _ : state) {
        auto const started = Clock::now();
        std::string const text = "id: " + std::to_string(bench.record(thread_id(0))) + "\n";
        std::vector<bool> done(kStreams, false);
        int left = kStreams;
        std::vector<pollfd> fds(kStreams);
        while (left > 0) {
            for (int n = 0; n < kStreams; ++n)
                fds[n] = pollfd{.fd = done[n] ? -1 : readers[n]->fd(), .events = POLLIN, .revents = 0};
            if (::poll(fds.data(), fds.size(), 10'000) <= 0)
                std::abort();
            for (int n = 0; n < kStreams; ++n) {
                if ((fds[n].revents & POLLIN) != 0 && readers[n]->take_and_find(text)) {
                    done[n] = true;
                    --left;
                }
            }
        }
        last_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    }
    report(state, last_us);
}
BENCHMARK(BM_ChatEventToHundredClientsOfOneChat)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
