// The send path's latency through the fake engine as a real child: from the interface's send to its "accepted"
// answer, and from the send to its turn's start (the background task has bound the engine's turn and given the
// chat's send lock back), as medians and 99th percentiles over a chat whose thread stays warm.
// Run: ZOLK_FAKE_ENGINE=<build>/tools/fake-engine/zolk_fake_engine build/bench/bench/zolk_send_bench
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "bench_support.hpp"

#include "app_store/app_store.hpp"
#include "async/async_mutex.hpp"
#include "async/runtime.hpp"
#include "composition/service_start.hpp"
#include "foundation/sha256.hpp"
#include "foundation/uuid.hpp"
#include "harness/connection/connect_engine.hpp"
#include "harness/connection/engine_stop.hpp"
#include "harness/harness.hpp"
#include "service/send/fast_send.hpp"
#include "service/open_service.hpp"
#include "service/send/send_state.hpp"
#include "service/service.hpp"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace zolk;
using Clock = std::chrono::steady_clock;

constexpr int kSends = 300;

std::string file_bytes(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// ZOLK_FAKE_ENGINE, else the test build's engine beside this program's build folder.
fs::path fake_engine()
{
    if (char const* set = std::getenv("ZOLK_FAKE_ENGINE"))
        return set;
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" / "fake-engine" /
           "zolk_fake_engine";
}

// The engine answers every turn start at once with a turn of its own id, already completed, so the chat is free
// for the next send.
Json scenario()
{
    // Each rule's steps are built as an array first: a braced list of one pair would read as an object.
    auto reply = [](Json result) {
        Json steps = Json::array();
        steps.push_back(Json{{"reply", std::move(result)}});
        return steps;
    };
    Json rules = Json::array();
    rules.push_back(Json{{"method", "account/read"}, {"then", reply(Json{{"account", {{"type", "rezivod"}}}})}});
    for (int i = 1; i <= kSends + 10; ++i) {
        Json turn = {{"turn", {{"id", "u" + std::to_string(i)}, {"status", "completed"}}}};
        rules.push_back(Json{{"method", "turn/start"}, {"nth", i}, {"then", reply(std::move(turn))}});
    }
    return Json{{"rules", rules}};
}

struct SendBench {
    fs::path root = bench::fresh_folder();
    std::unique_ptr<async::Runtime> runtime;
    std::shared_ptr<harness::Harness> harness;
    std::shared_ptr<service::Service> service;

    SendBench()
    {
        fs::path const engine = fake_engine();
        if (!fs::exists(engine))
            return;
        runtime = must(async::Runtime::start(async::RuntimeOptions{.io_threads = 2, .blocking_threads = 1}), "runtime");
        harness = must(harness::Harness::create(harness::HarnessOptions{
                           .data_root = root,
                           .codex_runtime = {engine, sha256_hex(file_bytes(engine))},
                           .executor = runtime->executor()}),
                       "harness");
        fs::path const codex_home = root / ".zolk-runtime" / "core" / "codex";
        fs::create_directories(codex_home);
        std::ofstream(codex_home / "fake-engine-scenario.json") << scenario().dump();
        service = must(composition::open_service(service::ServiceOptions{
                           .root = root,
                           .app_db_path = root / ".zolk-runtime" / "core" / "app.sqlite3",
                           .harness = harness,
                           .blocking_executor = runtime->blocking_executor()}),
                       "service");
        auto lock = must(service->store().lock(), "store");
        must(lock->execute("INSERT INTO desktop_profile(key,value) VALUES('personalization',?1)",
                           std::string_view(R"({"completed":true,"name":"Zolk","stage":"complete"})")),
             "profile");
        must(lock->execute("INSERT INTO desktop_chats(id,name,thread_id,state,pinned,created_at,updated_at) "
                           "VALUES('chat-1','Chat','thread-1','ready',0,1,1)"),
             "chat");
        fs::path const folder = root / "workspaces" / "chat-1";
        fs::create_directories(folder);
        harness->threads().register_thread("thread-1", folder.string());
        must(run(harness::connect_engine(harness)), "engine");
    }

    ~SendBench()
    {
        if (harness)
            run(harness::stop_engine(*harness));
        service.reset();
        harness.reset();
        runtime.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    template <class T>
    T run(asio::awaitable<T> work)
    {
        return asio::co_spawn(runtime->executor(), std::move(work), asio::use_future).get();
    }

    // Waits for the chat's send lock, which the background task holds until its turn has started, and gives it
    // back at once.
    asio::awaitable<void> wait_turn_started()
    {
        auto gate = service->sending().send_lock("chat-1");
        auto permit = co_await gate->lock();
    }
};

double percentile_ms(std::vector<double> samples, double fraction)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    auto const index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
    return samples[index] * 1000.0;
}

void BM_SendToTurnStart(benchmark::State& state)
{
    SendBench bench;
    if (!bench.service) {
        state.SkipWithError("the fake engine was not found: set ZOLK_FAKE_ENGINE");
        return;
    }
    std::string const path = "/api/v2/chats/chat-1/send";
    std::vector<double> accepted;
    std::vector<double> started;
    for (auto _ : state) {
        Json const body = {{"operation_id", new_uuid_v4()}, {"text", "Hola"}};
        auto const begin = Clock::now();
        auto answer = bench.run(service::send_and_start(*bench.service, path, "chat-1", body));
        auto const answered = Clock::now();
        bench.run(bench.wait_turn_started());
        auto const end = Clock::now();
        if (!answer || !answer->contains("accepted")) {
            std::string const why = answer ? answer->dump() : answer.error().code + ": " + answer.error().message;
            state.SkipWithError(("the send was not accepted: " + why).c_str());
            return;
        }
        accepted.push_back(std::chrono::duration<double>(answered - begin).count());
        started.push_back(std::chrono::duration<double>(end - begin).count());
        state.SetIterationTime(started.back());
    }
    state.counters["accepted_p50_ms"] = percentile_ms(accepted, 0.50);
    state.counters["accepted_p99_ms"] = percentile_ms(accepted, 0.99);
    state.counters["turn_start_p50_ms"] = percentile_ms(started, 0.50);
    state.counters["turn_start_p99_ms"] = percentile_ms(started, 0.99);
}
BENCHMARK(BM_SendToTurnStart)->Iterations(kSends)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
