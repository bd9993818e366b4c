// The subagent callback loop while a chat streams: every agent-message delta wakes the loop, so a pass that finds
// nothing to deliver runs up to as often as the deltas come. The pass is measured over a full event log, with no
// callback waiting and with a batch waiting for a busy root; `percent_of_a_core_at_200_per_s` is how much of
// one core 200 such passes a second would take. Run: build/bench/bench/zolk_callback_loop_bench
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "bench_support.hpp"

#include "app_store/app_store.hpp"
#include "async/async_mutex.hpp"
#include "harness/journal/event_log.hpp"
#include "harness/harness.hpp"
#include "harness/journal/journal_persistence.hpp"
#include "subagent_callbacks/subagent_callback_store.hpp"
#include "subagent_callbacks_service/callback_loop.hpp"
#include "subagent_callbacks_service/callback_service.hpp"
#include "subagents/subagent_record.hpp"
#include "update/update_gate.hpp"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace zolk;
using namespace zolk::subagent_callbacks_service;

// The service parts the pass reaches, real where the core has them; the lock is always free and the sync empty.
class BenchService final : public CallbackService {
public:
    std::shared_ptr<app_store::AppStore> app;
    std::unique_ptr<subagent_callbacks::SubagentCallbackStore> callbacks;
    std::shared_ptr<harness::Harness> engine;
    update::UpdateGate gate;
    async::AsyncMutex sync_lock;

    app_store::AppStore& app_store() override { return *app; }
    subagent_callbacks::SubagentCallbackStore& callback_store() override { return *callbacks; }
    std::shared_ptr<harness::Harness> harness() override { return engine; }
    update::UpdateGate& update_gate() override { return gate; }
    asio::awaitable<std::optional<async::AsyncMutex::Guard>> wait_service_signal() override
    {
        co_return co_await sync_lock.lock_for(std::chrono::milliseconds(1'500));
    }
    asio::awaitable<Result<void>> sync_engine_events() override { co_return Result<void>{}; }
    asio::awaitable<Result<ScheduleIdentity>> schedule_identity() override
    {
        co_return ScheduleIdentity{"p1", "a1"};
    }
    Result<std::string> build_chat_instructions(Json const&) override { return std::string("Instrucciones"); }
};

// A root chat running a turn whose deltas fill the event log, with `waiting` callbacks of one child held back
// because the root is busy.
struct StreamingRoot {
    fs::path root = bench::fresh_folder();
    asio::io_context io;
    std::shared_ptr<BenchService> service = std::make_shared<BenchService>();

    explicit StreamingRoot(int waiting)
    {
        auto created = harness::Harness::create(harness::HarnessOptions{
            .data_root = root, .codex_runtime = {"/bin/true", std::string(64, '0')}, .executor = io.get_executor()});
        auto app = app_store::open_app_store(root / "app.sqlite3");
        if (!created || !app)
            std::abort();
        service->engine = std::move(*created);
        service->app = std::move(*app);
        auto callbacks = subagent_callbacks::open_subagent_callback_store(root / "app.sqlite3", 0);
        if (!callbacks)
            std::abort();
        service->callbacks = std::move(*callbacks);

        auto& engine = *service->engine;
        engine.threads().register_thread("root-1", root.string());
        engine_state::ConnectionId generation;
        {
            auto state = engine.operations().lock();
            state->connection_ready = state->signed_in = state->policy_verified = true;
            state->operations.emplace("op-1", engine_state::Operation{.key = "op-1",
                                                                      .thread_id = "root-1",
                                                                      .fingerprint = "f",
                                                                      .turn_id = "turn-1",
                                                                      .state = engine_state::TurnState::in_progress});
            generation = state->connection;
        }
        for (std::size_t i = 0; i < harness::kEventLogCapacity; ++i) {
            Json data = {{"delta", "palabra "}, {"item_id", "item-1"}};
            (void)harness::record_harness_event(engine, {.method = "item/agentMessage/delta",
                                                         .thread_id = "root-1",
                                                         .turn_id = "turn-1",
                                                         .data = std::move(data),
                                                         .generation = generation});
        }
        (void)harness::persist_harness_journal(engine);

        {
            auto lock = service->app->lock();
            if (!lock || !lock->db().execute("INSERT INTO desktop_chats(id,name,thread_id,state,created_at,updated_at) "
                                             "VALUES('chat-1','Principal','root-1','working',1,1)"))
                std::abort();
        }
        subagents::Subagent const child{.id = "child-1", .parent = "root-1", .root = "root-1", .name = "Ayudante",
                                        .status = "working", .turn_id = "ct-1"};
        engine.threads().put_subagent(child, root.string());
        for (int i = 0; i < waiting; ++i) {
            if (!subagent_callbacks::record_subagent_callback(*service->callbacks, "p1", "a1", child,
                                                               "ct-" + std::to_string(i), "message", i + 1))
                std::abort();
        }
    }

    ~StreamingRoot()
    {
        service.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    void pass()
    {
        asio::co_spawn(io, run_callback_pass(*service), asio::detached);
        io.run();
        io.restart();
    }
};

void BM_CallbackPassWhileARootStreams(benchmark::State& state)
{
    StreamingRoot streaming(static_cast<int>(state.range(0)));
    auto const started = std::chrono::steady_clock::now();
    for (auto _ : state)
        streaming.pass();
    std::chrono::duration<double> const spent = std::chrono::steady_clock::now() - started;
    if (state.iterations() > 0)
        state.counters["percent_of_a_core_at_200_per_s"] = 100.0 * 200.0 * spent.count() /
                                                           static_cast<double>(state.iterations());
}
BENCHMARK(BM_CallbackPassWhileARootStreams)->Arg(0)->Arg(16)->ArgName("waiting");

}  // namespace
