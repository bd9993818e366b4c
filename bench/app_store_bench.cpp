// The application store under load: mixed writers on its one lock, and the reads the timeline and the chat
// list run most. Run: build/bench/bench/zolk_app_store_bench
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.hpp"

#include "app_store/app_store.hpp"
#include "app_store/chat_activity.hpp"
#include "app_store/chat_lists.hpp"
#include "app_store/operation_status.hpp"
#include "app_store/send_operations.hpp"
#include "app_store/store_reads.hpp"
#include "foundation/uuid.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zolk;
using namespace zolk::app_store;

std::shared_ptr<AppStore> open_store(fs::path const& folder)
{
    auto store = open_app_store(folder / "app.sqlite3");
    if (!store)
        std::abort();
    return *store;
}

void run_sql(AppStore& store, std::string const& sql)
{
    auto lock = store.lock();
    if (!lock || !lock->db().exec(sql))
        std::abort();
}

// --- 16 threads mixing sends, status changes and activity inserts -------------------------------------------

std::shared_ptr<AppStore> g_mixed_store;
fs::path g_mixed_folder;

void BM_MixedWriters(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        g_mixed_folder = bench::fresh_folder();
        g_mixed_store = open_store(g_mixed_folder);
        std::string sql = "BEGIN;";
        for (int t = 0; t < state.threads(); ++t)
            sql += "INSERT INTO desktop_chats(id,name,state,created_at,updated_at) VALUES('chat-" + std::to_string(t) +
                   "','C','ready',1,1);";
        run_sql(*g_mixed_store, sql + "COMMIT;");
    }
    std::string const chat = "chat-" + std::to_string(state.thread_index());
    std::vector<double> latencies_us;
    latencies_us.reserve(1 << 16);
    std::uint64_t n = 0;
    std::string operation;

    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        bool ok = true;
        switch (n++ % 3) {
        case 0: {
            // A new send needs a chat that takes one: settle the previous operation first.
            operation = new_uuid_v4();
            ok = prepare_user_send(*g_mixed_store, chat, "mensaje de prueba", operation).has_value();
            break;
        }
        case 1:
            ok = set_action_status(*g_mixed_store, operation, "failed").has_value();
            break;
        case 2:
            ok = append_chat_activity(*g_mixed_store, ActivityEntry{.chat_id = chat, .kind = "note", .text = "hecho"})
                     .has_value();
            break;
        }
        auto const elapsed = std::chrono::steady_clock::now() - start;
        latencies_us.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
        if (!ok)
            state.SkipWithError("store operation failed");
    }

    std::sort(latencies_us.begin(), latencies_us.end());
    auto const at = [&](double q) { return latencies_us.empty() ? 0.0 : latencies_us[static_cast<std::size_t>(q * (latencies_us.size() - 1))]; };
    // Each operation's latency under contention is its wait for the store's lock plus its own work.
    state.counters["p50_us"] = benchmark::Counter(at(0.50), benchmark::Counter::kAvgThreads);
    state.counters["p99_us"] = benchmark::Counter(at(0.99), benchmark::Counter::kAvgThreads);
    state.counters["ops_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);

    if (state.thread_index() == 0) {
        g_mixed_store.reset();
        std::error_code ec;
        fs::remove_all(g_mixed_folder, ec);
    }
}
BENCHMARK(BM_MixedWriters)->Threads(1)->Threads(16)->UseRealTime();

// --- one chat with 100,000 messages; 10,000 chats ---------------------------------------------------------------

struct LargeStore {
    fs::path folder = bench::fresh_folder();
    std::shared_ptr<AppStore> store = open_store(folder);

    LargeStore()
    {
        run_sql(*store,
                "BEGIN;"
                "INSERT INTO desktop_chats(id,name,state,created_at,updated_at) VALUES('big','Grande','ready',1,1);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000) "
                "INSERT INTO desktop_messages(id,chat_id,role,body,item_id,turn_id,origin,created_at) "
                "SELECT 'm'||i,'big',CASE i%2 WHEN 0 THEN 'user' ELSE 'assistant' END,"
                "'Un mensaje de longitud corriente para la prueba número '||i,'item'||i,'turn'||(i/2),'codex',i FROM n;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<50000) "
                "INSERT INTO desktop_actions SELECT 'a'||i,'big','turn','h','completed','turn'||i,NULL,i,i FROM n;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<50000) "
                "INSERT INTO desktop_activity(chat_id,kind,text,turn_id,created_at) SELECT 'big','note','x','turn'||i,i FROM n;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<10000) "
                "INSERT INTO desktop_chats(id,name,state,pinned,created_at,updated_at) "
                "SELECT 'c'||i,'Chat '||i,'ready',i%50=0,i,i FROM n;"
                "COMMIT;");
    }
    ~LargeStore()
    {
        store.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

LargeStore& large_store()
{
    static LargeStore instance;
    return instance;
}

void BM_ChatFingerprint(benchmark::State& state)
{
    auto& store = *large_store().store;
    for (auto _ : state) {
        auto fingerprint = chat_fingerprint(store, "big");
        benchmark::DoNotOptimize(fingerprint);
    }
}
BENCHMARK(BM_ChatFingerprint);

void BM_ReadChatWith100kMessages(benchmark::State& state)
{
    auto& store = *large_store().store;
    for (auto _ : state) {
        auto lock = store.lock();
        auto detail = read_chat_detail(lock->db(), "big", WithMessages::Yes);
        if (!detail || (*detail)["messages"].size() != 100000)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(detail);
    }
}
BENCHMARK(BM_ReadChatWith100kMessages)->Unit(benchmark::kMillisecond);

void BM_ChatOverview10kChats(benchmark::State& state)
{
    auto& store = *large_store().store;
    for (auto _ : state) {
        auto overview = list_chats_projects_sessions(store);
        benchmark::DoNotOptimize(overview);
    }
}
BENCHMARK(BM_ChatOverview10kChats)->Unit(benchmark::kMillisecond);

// Prints the plans of the hot reads once, so a run shows which index each one uses.
void BM_PrintQueryPlans(benchmark::State& state)
{
    auto& store = *large_store().store;
    static std::once_flag printed;
    std::call_once(printed, [&] {
        auto lock = store.lock();
        char const* queries[] = {
            "SELECT * FROM desktop_messages WHERE chat_id='big' ORDER BY created_at,rowid",
            "SELECT id,kind,status,turn_id,outcome,created_at,updated_at FROM desktop_actions WHERE chat_id='big' "
            "ORDER BY created_at DESC,rowid DESC LIMIT 10",
            "SELECT * FROM (SELECT * FROM desktop_activity WHERE chat_id='big' ORDER BY seq DESC LIMIT 100) ORDER BY seq",
            "SELECT COUNT(*),MAX(updated_at) FROM desktop_actions WHERE chat_id='big'",
            "SELECT * FROM desktop_chats ORDER BY pinned DESC,updated_at DESC",
            "SELECT COALESCE((SELECT name||'|'||state||'|'||updated_at||'|'||COALESCE(thread_id,'')||'|'||COALESCE(session_id,'') FROM desktop_chats WHERE id='big'),'')||'#'||(SELECT COUNT(*)||':'||COALESCE(MAX(updated_at),0) FROM desktop_actions WHERE chat_id='big')||'#'||(SELECT COUNT(*)||':'||COALESCE(MAX(created_at),0) FROM desktop_messages WHERE chat_id='big')||'#'||(SELECT COALESCE(MAX(seq),0) FROM desktop_activity WHERE chat_id='big')||'#'||COALESCE((SELECT stale||':'||event_cursor||':'||filled_at FROM zolk_history_chats WHERE chat_id='big'),'')",
        };
        for (auto const* sql : queries) {
            std::printf("plan: %s\n", sql);
            auto statement = lock->db().prepare(std::string("EXPLAIN QUERY PLAN ") + sql);
            while (statement && *statement->step())
                std::printf("  %s\n", statement->column_text(3).c_str());
        }
    });
    for (auto _ : state) {
    }
}
BENCHMARK(BM_PrintQueryPlans)->Iterations(1);

}  // namespace
