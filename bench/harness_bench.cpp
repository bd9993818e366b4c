// The harness's hot paths: recording events and the dispatcher under a full event log, journal persistence with a large journal, and
// the history fill. Run: build/bench/bench/zolk_harness_bench
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sqlite3.h>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "bench_support.hpp"

#include "app_store/app_store.hpp"
#include "harness/journal/event_log.hpp"
#include "harness/harness.hpp"
#include "harness/journal/journal_persistence.hpp"
#include "harness/connection/message_dispatch.hpp"
#include "history_store/history_fill.hpp"
#include "sqlite/database.hpp"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace zolk;
using namespace zolk::harness;

// A harness with a known thread running a turn, a full event log and `operations` settled operations.
struct LoadedHarness {
    fs::path root = bench::fresh_folder();
    asio::io_context io;
    std::shared_ptr<Harness> harness;
    engine_state::ConnectionId generation;

    explicit LoadedHarness(std::size_t operations)
    {
        auto created = Harness::create(HarnessOptions{.data_root = root,
                                                      .codex_runtime = {"/bin/true", std::string(64, '0')},
                                                      .executor = io.get_executor()});
        if (!created)
            std::abort();
        harness = std::move(*created);
        harness->threads().register_thread("thread-1", "/tmp");
        {
            auto state = harness->operations().lock();
            state->connection_ready = state->signed_in = state->policy_verified = true;
            generation = state->connection;
            for (std::size_t i = 0; i < operations; ++i) {
                auto key = "op-" + std::to_string(i);
                state->operations.emplace(key, engine_state::Operation{.key = key,
                                                                      .thread_id = "thread-1",
                                                                      .fingerprint = "f",
                                                                      .turn_id = "turn-" + std::to_string(i),
                                                                      .state = engine_state::TurnState::completed});
            }
        }
        {
            std::vector<Json> log;
            for (std::uint64_t id = 1; id <= kEventLogCapacity; ++id)
                log.push_back(Json{{"id", id},
                                   {"method", "item/agentMessage/delta"},
                                   {"thread_id", "thread-1"},
                                   {"turn_id", "turn-0"},
                                   {"data", {{"delta", "palabra "}, {"item_id", "item-1"}}},
                                   {"visibility", "public"}});
            harness->events().restore(std::move(log), kEventLogCapacity + 1);
        }
        (void)persist_harness_journal(*harness);
    }
    ~LoadedHarness()
    {
        harness.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    void dispatch(Json message)
    {
        asio::co_spawn(io, handle_engine_message(*harness, generation, std::move(message)), asio::detached);
        io.run();
        io.restart();
    }
};

void BM_DispatchDeltaWithFullLog(benchmark::State& state)
{
    LoadedHarness loaded(0);
    Json const delta = {{"method", "item/agentMessage/delta"},
                        {"params", {{"threadId", "thread-1"}, {"turnId", "turn-0"}, {"itemId", "item-1"},
                                    {"delta", "palabra "}}}};
    for (auto _ : state)
        loaded.dispatch(delta);
    state.counters["notifications_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DispatchDeltaWithFullLog);

// Recording with a full log and eight subscribers that never catch up: the feed's ring is full, so every send
// also drops the oldest value it holds.
void BM_RecordEventWithEightSubscribers(benchmark::State& state)
{
    LoadedHarness loaded(0);
    std::vector<async::Broadcast<Json>::Subscriber> subscribers;
    for (int i = 0; i < 8; ++i)
        subscribers.push_back(loaded.harness->events().subscribe());
    for (auto _ : state) {
        Json data = {{"delta", "palabra "}, {"item_id", "item-1"}};
        (void)record_harness_event(*loaded.harness, NewHarnessEvent{.method = "item/agentMessage/delta",
                                                                    .thread_id = "thread-1",
                                                                    .turn_id = "turn-0",
                                                                    .data = std::move(data),
                                                                    .generation = loaded.generation});
    }
    state.counters["events_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordEventWithEightSubscribers);

// The journal written while 1 KB events stream in: each round records 100 of them into a full log of 1 KB
// events, then writes the journal, as the background writer does.
void BM_PersistWhileStreamingKilobyteEvents(benchmark::State& state)
{
    LoadedHarness loaded(0);
    std::string const kilobyte(1024, 'x');
    auto record = [&] {
        Json data = {{"delta", kilobyte}, {"item_id", "item-1"}};
        (void)record_harness_event(*loaded.harness, NewHarnessEvent{.method = "item/agentMessage/delta",
                                                                    .thread_id = "thread-1",
                                                                    .turn_id = "turn-0",
                                                                    .data = std::move(data),
                                                                    .generation = loaded.generation});
    };
    for (std::size_t i = 0; i < kEventLogCapacity; ++i)
        record();
    (void)persist_harness_journal(*loaded.harness);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 100; ++i)
            record();
        state.ResumeTiming();
        if (!persist_harness_journal(*loaded.harness))
            state.SkipWithError("persist failed");
    }
}
BENCHMARK(BM_PersistWhileStreamingKilobyteEvents)->Unit(benchmark::kMillisecond);

// A turn event writes the journal at once: how long a delta waits behind one.
void BM_DispatchTurnEventThatPersists(benchmark::State& state)
{
    LoadedHarness loaded(2000);
    std::uint64_t n = 0;
    for (auto _ : state) {
        Json started = {{"method", "turn/started"},
                        {"params", {{"threadId", "thread-1"},
                                    {"turn", {{"id", "turn-x" + std::to_string(n++)}, {"status", "inProgress"}}}}}};
        loaded.dispatch(std::move(started));
    }
}
BENCHMARK(BM_DispatchTurnEventThatPersists)->Unit(benchmark::kMillisecond);

// 5,000 events and 2,000 operations, one operation changed per persist: only that row is written again.
void BM_PersistAfterOneChange(benchmark::State& state)
{
    LoadedHarness loaded(2000);
    std::uint64_t n = 0;
    for (auto _ : state) {
        {
            auto lock = loaded.harness->operations().lock();
            auto& operation = lock->operations.at("op-" + std::to_string(n++ % 2000));
            operation.state = operation.state == engine_state::TurnState::completed ? engine_state::TurnState::failed
                                                                                     : engine_state::TurnState::completed;
        }
        if (!persist_harness_journal(*loaded.harness))
            state.SkipWithError("persist failed");
    }
}
BENCHMARK(BM_PersistAfterOneChange)->Unit(benchmark::kMillisecond);

// First fill of 10,000 items, then the same fill again, which finds nothing to write.
void BM_HistoryFill10kItems(benchmark::State& state)
{
    std::vector<Json> items;
    std::vector<Json> turns;
    for (int t = 0; t < 1000; ++t) {
        auto turn_id = "turn-" + std::to_string(t);
        turns.push_back(Json{{"id", turn_id}, {"status", "completed"}});
        for (int i = 0; i < 10; ++i)
            items.push_back(Json{{"turn_id", turn_id},
                                 {"item_id", turn_id + "-item-" + std::to_string(i)},
                                 {"type", "agentMessage"},
                                 {"text", "Un mensaje de longitud corriente para medir el relleno del historial."}});
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto root = bench::fresh_folder();
        auto store = app_store::open_app_store(root / "app.sqlite3");
        if (!store)
            std::abort();
        {
            auto lock = (*store)->lock();
            (void)lock->db().exec("INSERT INTO desktop_chats(id,name,thread_id,created_at,updated_at) "
                                  "VALUES('c','C','thread-1',1,1)");
        }
        state.ResumeTiming();
        auto const first_start = std::chrono::steady_clock::now();
        if (!history_store::mark_history_filled(**store, "c", "thread-1", items, turns, 0))
            state.SkipWithError("first fill failed");
        auto const first = std::chrono::steady_clock::now() - first_start;
        int changes_before = 0;
        {
            auto lock = (*store)->lock();
            changes_before = sqlite3_total_changes(lock->db().raw());
        }
        auto const second_start = std::chrono::steady_clock::now();
        if (!history_store::mark_history_filled(**store, "c", "thread-1", items, turns, 0))
            state.SkipWithError("second fill failed");
        auto const second = std::chrono::steady_clock::now() - second_start;
        {
            auto lock = (*store)->lock();
            state.counters["second_fill_rows_changed"] = sqlite3_total_changes(lock->db().raw()) - changes_before;
        }
        state.counters["first_fill_ms"] = std::chrono::duration<double, std::milli>(first).count();
        state.counters["second_fill_ms"] = std::chrono::duration<double, std::milli>(second).count();
        state.PauseTiming();
        store->reset();
        std::error_code ec;
        fs::remove_all(root, ec);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HistoryFill10kItems)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
