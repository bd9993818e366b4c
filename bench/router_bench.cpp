// The path router: one cheap dispatch on its own (an unknown path, which goes through every table; a person-only
// route of the first table; a handler-less route of the second table), and the stall of 64 concurrent requests
// handed on to the router while one routed request holds the route lock for a long wait: how long each of them
// waits beyond that hold, and how long the queue takes to drain once the lock is free.
// Run: build/bench/bench/zolk_router_bench
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <numeric>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "bench_support.hpp"

#include "async/async_mutex.hpp"
#include "harness/harness.hpp"
#include "service/dispatch/action_dispatcher.hpp"
#include "service/dispatch/api_path_router.hpp"
#include "service/service.hpp"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace zolk;
using Clock = std::chrono::steady_clock;

constexpr int kCallers = 64;
constexpr auto kHold = std::chrono::milliseconds(50);

// A service whose engine cannot start, so the figures measure the router and its lock.
using BenchService = bench::OfflineService;

// One routed request after another on one thread, inside one coroutine, so the figure is the router's own.
void cheap_dispatch(benchmark::State& state, std::string_view path, service::CallerKind caller)
{
    asio::io_context io;
    BenchService bench(io.get_executor());
    Json const body = Json::object();
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            for (auto _ : state) {
                auto answer = co_await service::dispatch_api_route(*bench.service, path, body, caller);
                benchmark::DoNotOptimize(answer);
            }
        },
        asio::detached);
    io.run();
}

void BM_RouterUnknownPath(benchmark::State& state)
{
    cheap_dispatch(state, "/api/v2/nothing/here", service::CallerKind::person);
}
BENCHMARK(BM_RouterUnknownPath);

void BM_RouterPersonOnlyRefusal(benchmark::State& state)
{
    cheap_dispatch(state, "/api/v2/style", service::CallerKind::agent);
}
BENCHMARK(BM_RouterPersonOnlyRefusal);

void BM_RouterHandlerlessRow(benchmark::State& state)
{
    cheap_dispatch(state, "/api/v2/skills/disable", service::CallerKind::person);
}
BENCHMARK(BM_RouterHandlerlessRow);

// 64 requests handed on to the router through the dispatcher while one routed request holds the route lock for
// 50 ms, on a pool of four threads. Reported: the mean and the longest wait of a request beyond the hold, and the
// time from the lock's release to the last answer.
void BM_RouterStallBehindHeldRouteLock(benchmark::State& state)
{
    asio::thread_pool pool(4);
    BenchService bench(pool.get_executor());
    Json const body = Json::object();
    double beyond_mean_us = 0;
    double beyond_max_us = 0;
    double drain_us = 0;
    for (auto _ : state) {
        std::promise<void> locked;
        std::atomic<std::int64_t> released_ns{0};
        asio::co_spawn(
            pool,
            [&]() -> asio::awaitable<void> {
                auto const held = co_await bench.service->route_lock()->lock();
                locked.set_value();
                asio::steady_timer timer(co_await asio::this_coro::executor, kHold);
                co_await timer.async_wait(asio::use_awaitable);
                released_ns = Clock::now().time_since_epoch().count();
            },
            asio::detached);
        locked.get_future().wait();

        std::vector<std::int64_t> answered_ns(kCallers);
        std::vector<std::future<void>> callers;
        auto const started = Clock::now();
        for (int i = 0; i < kCallers; ++i) {
            callers.push_back(asio::co_spawn(
                pool,
                [&, i]() -> asio::awaitable<void> {
                    auto answer = co_await service::handle_service_request(*bench.service, "/api/v2/nothing", body);
                    benchmark::DoNotOptimize(answer);
                    answered_ns[i] = Clock::now().time_since_epoch().count();
                },
                asio::use_future));
        }
        for (auto& caller : callers)
            caller.get();
        std::int64_t const release = released_ns.load();
        std::int64_t const hold_end = std::max(release, started.time_since_epoch().count());
        std::vector<double> beyond;
        for (auto const at : answered_ns)
            beyond.push_back(static_cast<double>(at - hold_end) / 1000.0);
        beyond_mean_us += std::accumulate(beyond.begin(), beyond.end(), 0.0) / kCallers;
        beyond_max_us = std::max(beyond_max_us, *std::ranges::max_element(beyond));
        drain_us += static_cast<double>(*std::ranges::max_element(answered_ns) - release) / 1000.0;
    }
    auto const runs = static_cast<double>(state.iterations());
    state.counters["beyond_hold_mean_us"] = beyond_mean_us / runs;
    state.counters["beyond_hold_max_us"] = beyond_max_us;
    state.counters["drain_after_release_us"] = drain_us / runs;
}
BENCHMARK(BM_RouterStallBehindHeldRouteLock)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
