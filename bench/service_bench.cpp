// The service's engine event sync over a full event log: the first pass that applies 5,000 buffered events, a
// full pass that finds them all applied, and the fingerprint path taken when nothing changed; and the interface's
// bootstrap state read over 10,000 chats; the chat timeline page of a chat with 50,000 stored items, built and
// served from its cache.
// Run: build/bench/bench/zolk_service_bench
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "bench_support.hpp"

#include "app_store/app_store.hpp"
#include "async/async_mutex.hpp"
#include "history_store/history_fill.hpp"
#include "harness/journal/event_log.hpp"
#include "harness/harness.hpp"
#include "service/views/bootstrap_state.hpp"
#include "service/views/chat_timeline.hpp"
#include "service/sync/engine_event_sync.hpp"
#include "service/sync/engine_sync_state.hpp"
#include "service/service.hpp"
#include "sqlite/database.hpp"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace zolk;

constexpr int kChats = 10;
constexpr int kDeltasPerMessage = 10;

// Owns the io context the service runs on; a base, so it is built before the service and outlives it.
struct OwnIoContext {
    asio::io_context io;
};

// A service whose engine cannot start, on an io context this thread runs, so the figures measure the service and
// its stores.
struct BenchService : OwnIoContext, bench::OfflineService {
    explicit BenchService(service::ReadinessSettings readiness = {})
        : bench::OfflineService(io.get_executor(), readiness)
    {
    }

    void run_sql(std::string const& sql)
    {
        auto lock = service->store().lock();
        if (!lock || !lock->db().exec(sql))
            std::abort();
    }

    // Runs `work` on the service's io context until it answers.
    Result<Json> await(asio::awaitable<Result<Json>> work)
    {
        std::optional<Result<Json>> answer;
        asio::co_spawn(io, std::move(work), [&](std::exception_ptr, Result<Json> result) { answer = std::move(result); });
        while (!answer) {
            if (io.stopped())
                io.restart();
            io.run_one_for(std::chrono::milliseconds(100));
        }
        return std::move(*answer);
    }
};

// A service whose harness holds a full log of streamed turns spread over ten chats, each turn bound to an
// operation: a command run, an assistant message streamed in ten deltas, and the turn's start and end.
struct LoadedService : BenchService {
    LoadedService()
    {
        for (int chat = 0; chat < kChats; ++chat) {
            auto const n = std::to_string(chat);
            run_sql("INSERT INTO desktop_chats(id,name,state,thread_id,created_at,updated_at) VALUES('chat-" + n +
                    "','Chat','working','thread-" + n + "',1,1)");
        }
        auto const generation = harness->operations().connection();
        auto record = [&](std::string const& method, std::string const& thread, std::string const& turn, Json data) {
            (void)harness::record_harness_event(*harness, {.method = method,
                                                           .thread_id = thread,
                                                           .turn_id = turn,
                                                           .data = std::move(data),
                                                           .generation = generation});
        };
        for (int turn = 0; harness->events().size() + 6 + kDeltasPerMessage <= harness::kEventLogCapacity;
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
        while (harness->events().size() < harness::kEventLogCapacity)
            record("thread/goal/updated", "thread-0", "", Json::object());
    }

    // Back to the store as it was before any sync.
    void forget_applied()
    {
        run_sql("DELETE FROM desktop_applied_engine_events;DELETE FROM desktop_activity;DELETE FROM desktop_messages;"
                "UPDATE desktop_actions SET status='sent',outcome=NULL");
        service->engine_sync().set_last_outcome(service::SyncState{});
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
    if (!loaded.service->engine_sync().last_outcome().clean)
        state.SkipWithError("the log did not settle");
    for (auto _ : state)
        loaded.sync(state);
}
BENCHMARK(BM_SyncFingerprintFastPath)->Unit(benchmark::kMicrosecond);

// A service whose store holds 10,000 chats (one in a hundred pinned) and whose engine cannot start, so the
// readiness summary is the cached failure form and the read measures the list, its decorations and the records.
struct ListedService : BenchService {
    static constexpr int kListedChats = 10'000;

    service::BootstrapState bootstrap;

    ListedService() : BenchService({.reuse_window = std::chrono::hours(1)})
    {
        auto lock = service->store().lock();
        if (!lock || !lock->db().exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<" +
                                      std::to_string(kListedChats - 1) +
                                      ") INSERT INTO desktop_chats(id,name,state,thread_id,pinned,created_at,"
                                      "updated_at) SELECT 'chat-'||i,'Chat '||i,'ready','thread-'||i,i%100=0,1,i "
                                      "FROM n"))
            std::abort();
    }

    std::size_t read(benchmark::State& state)
    {
        auto answer = await(service::read_bootstrap_state(service, bootstrap));
        if (!answer) {
            state.SkipWithError("bootstrap read failed");
            return 0;
        }
        return (*answer)["chats"].size();
    }
};

void BM_BootstrapStateOver10000Chats(benchmark::State& state)
{
    ListedService listed;
    if (listed.read(state) != ListedService::kListedChats)
        state.SkipWithError("the list is not whole");
    for (auto _ : state)
        benchmark::DoNotOptimize(listed.read(state));
}
BENCHMARK(BM_BootstrapStateOver10000Chats)->Unit(benchmark::kMillisecond);

// A chat whose stored history holds 25,000 turns of a person's message and an answer (50,000 items), current
// with its thread, so a page read asks the engine nothing; the page is the newest 30 turns.
struct LongChatService : BenchService {
    static constexpr int kTurns = 25'000;

    service::TimelinePageCache cache;
    async::AsyncMutex route_lock;

    LongChatService()
    {
        run_sql("INSERT INTO desktop_chats(id,name,state,thread_id,created_at,updated_at) "
                "VALUES('long','Chat','ready','thread-long',1,1)");
        std::vector<Json> items;
        std::vector<Json> turns;
        for (int n = 0; n < kTurns; ++n) {
            auto const turn = "turn-" + std::to_string(n);
            items.push_back(Json{{"turn_id", turn}, {"item_id", "u-" + turn}, {"role", "user"},
                                 {"type", "userMessage"}, {"text", "una pregunta de la persona"}});
            items.push_back(Json{{"turn_id", turn}, {"item_id", "a-" + turn}, {"role", "assistant"},
                                 {"type", "agentMessage"}, {"text", "una respuesta del agente algo más larga"}});
            turns.push_back(Json{{"id", turn}, {"engine_state", "completed"}, {"status", "completed"}});
        }
        if (!history_store::mark_history_filled(service->store(), "long", "thread-long", items, turns, 0))
            std::abort();
    }

    std::size_t read(benchmark::State& state)
    {
        auto answer = await(service::chat_timeline_page(
            service, service::ChatTimelineShared{.cache = cache, .route_lock = route_lock},
            service::TimelinePageRequest{.chat_id = "long", .turns = 30}));
        if (!answer) {
            state.SkipWithError("timeline page failed");
            return 0;
        }
        return (*answer)["native_timeline"].size();
    }

    // The phases of the last built page, from its "chat.read" line in the debug log.
    Json last_timing_line() const
    {
        Json last;
        std::error_code ec;
        for (auto const& entry : fs::directory_iterator(root / ".zolk-runtime" / "core" / "logs", ec)) {
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                auto parsed = parse_json(line);
                if (parsed && json_string_member(*parsed, "event") == "chat.read" &&
                    json_member(*parsed, "kept") == Json(false))
                    last = std::move(*parsed);
            }
        }
        return last;
    }
};

void BM_ChatTimelinePageCold(benchmark::State& state)
{
    LongChatService chat;
    for (auto _ : state) {
        state.PauseTiming();
        chat.cache.entries.lock()->clear();
        state.ResumeTiming();
        if (chat.read(state) != 60)
            state.SkipWithError("the page is not the newest 30 turns");
    }
    Json const timing = chat.last_timing_line();
    for (auto const* phase : {"sync_ms", "native_ms", "base_ms", "store_ms", "overlay_ms", "decorate_ms"})
        state.counters[phase] = json_member(timing, phase).is_number() ? json_member(timing, phase).get<double>() : -1;
}
BENCHMARK(BM_ChatTimelinePageCold)->Unit(benchmark::kMillisecond);

void BM_ChatTimelinePageCached(benchmark::State& state)
{
    LongChatService chat;
    chat.read(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(chat.read(state));
}
BENCHMARK(BM_ChatTimelinePageCached)->Unit(benchmark::kMicrosecond);

}  // namespace
