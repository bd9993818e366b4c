// The service's engine event sync over a full event log: the first pass that applies 5,000 buffered events, a
// full pass that finds them all applied, and the fingerprint path taken when nothing changed.
// Run: build/bench/bench/zolk_service_bench
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include "app_store/app_store.hpp"
#include "harness/event_log.hpp"
#include "harness/harness.hpp"
#include "service/engine_event_sync.hpp"
#include "service/service.hpp"
#include "sqlite/database.hpp"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace zolk;

constexpr int kChats = 10;
constexpr int kDeltasPerMessage = 10;

fs::path fresh_folder()
{
    std::string pattern = (fs::temp_directory_path() / "zolk-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    return pattern;
}

// A service whose harness holds a full log of streamed turns spread over ten chats, each turn bound to an
// operation: a command run, an assistant message streamed in ten deltas, and the turn's start and end.
struct LoadedService {
    fs::path root = fresh_folder();
    asio::io_context io;
    std::shared_ptr<harness::Harness> harness;
    std::shared_ptr<service::Service> service;

    LoadedService()
    {
        auto created = harness::Harness::create(harness::HarnessOptions{
            .data_root = root, .codex_runtime = {"/bin/true", std::string(64, '0')}, .executor = io.get_executor()});
        if (!created)
            std::abort();
        harness = std::move(*created);
        auto opened = service::open_service(service::ServiceOptions{
            .root = root, .app_db_path = root / ".zolk-runtime" / "core" / "app.sqlite3", .harness = harness});
        if (!opened)
            std::abort();
        service = std::move(*opened);
        for (int chat = 0; chat < kChats; ++chat) {
            auto const n = std::to_string(chat);
            run_sql("INSERT INTO desktop_chats(id,name,state,thread_id,created_at,updated_at) VALUES('chat-" + n +
                    "','Chat','working','thread-" + n + "',1,1)");
        }
        auto const generation = harness->state.lock()->connection;
        auto record = [&](std::string const& method, std::string const& thread, std::string const& turn, Json data) {
            (void)harness::record_harness_event(*harness, {.method = method,
                                                           .thread_id = thread,
                                                           .turn_id = turn,
                                                           .data = std::move(data),
                                                           .generation = generation});
        };
        for (int turn = 0; harness->events.lock()->size() + 6 + kDeltasPerMessage <= harness::kEventLogCapacity;
             ++turn) {
            auto const chat = std::to_string(turn % kChats);
            auto const thread = "thread-" + chat;
            auto const turn_id = "turn-" + std::to_string(turn);
            run_sql("INSERT INTO desktop_actions(id,chat_id,kind,payload_hash,status,turn_id,created_at,updated_at) "
                    "VALUES('op-" + std::to_string(turn) + "','chat-" + chat + "','turn','h','sent','" + turn_id +
                    "',1,1)");
            record("turn/started", thread, turn_id, Json{{"status", "inProgress"}});
            record("item/started", thread, turn_id, Json{{"item_id", "cmd"}, {"type", "commandExecution"}});
            record("item/completed", thread, turn_id, Json{{"item_id", "cmd"}, {"type", "commandExecution"}});
            record("item/started", thread, turn_id, Json{{"item_id", "msg"}, {"type", "agentMessage"}, {"text", ""}});
            for (int i = 0; i < kDeltasPerMessage; ++i)
                record("item/agentMessage/delta", thread, turn_id, Json{{"item_id", "msg"}, {"delta", "palabra "}});
            record("turn/completed", thread, turn_id, Json{{"status", "completed"}});
        }
        while (harness->events.lock()->size() < harness::kEventLogCapacity)
            record("thread/goal/updated", "thread-0", "", Json::object());
    }

    ~LoadedService()
    {
        service.reset();
        harness.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    void run_sql(std::string const& sql)
    {
        auto lock = service->store->lock();
        if (!lock || !lock->db().exec(sql))
            std::abort();
    }

    // Back to the store as it was before any sync.
    void forget_applied()
    {
        run_sql("DELETE FROM desktop_applied_engine_events;DELETE FROM desktop_activity;DELETE FROM desktop_messages;"
                "UPDATE desktop_actions SET status='sent',outcome=NULL");
        service->sync_state.exchange(service::SyncState{});
    }

    void sync(benchmark::State& state)
    {
        if (!service::sync_engine_events(*service))
            state.SkipWithError("sync failed");
    }
};

void BM_SyncFirstPassOf5000Events(benchmark::State& state)
{
    LoadedService loaded;
    for (auto _ : state) {
        state.PauseTiming();
        loaded.forget_applied();
        state.ResumeTiming();
        loaded.sync(state);
    }
    state.counters["events_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * harness::kEventLogCapacity), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SyncFirstPassOf5000Events)->Unit(benchmark::kMillisecond);

// Another writer touched the store, so the whole log is read again and every event found applied.
void BM_SyncFullPassAllApplied(benchmark::State& state)
{
    LoadedService loaded;
    loaded.sync(state);
    for (auto _ : state) {
        state.PauseTiming();
        loaded.run_sql("UPDATE desktop_chats SET updated_at=updated_at+1 WHERE id='chat-0'");
        state.ResumeTiming();
        loaded.sync(state);
    }
}
BENCHMARK(BM_SyncFullPassAllApplied)->Unit(benchmark::kMillisecond);

void BM_SyncFingerprintFastPath(benchmark::State& state)
{
    LoadedService loaded;
    loaded.sync(state);
    loaded.sync(state);
    if (!loaded.service->sync_state.lock()->clean)
        state.SkipWithError("the log did not settle");
    for (auto _ : state)
        loaded.sync(state);
}
BENCHMARK(BM_SyncFingerprintFastPath)->Unit(benchmark::kMicrosecond);

}  // namespace
