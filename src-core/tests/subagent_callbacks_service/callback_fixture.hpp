// A callback service over real parts: the application store and the callback store on one app.sqlite3, a harness
// with a connected, signed-in fake engine, and an update gate. What only the service will provide (its sync lock,
// engine-event sync, schedule identity and chat instructions) is a small stand-in here. Roots are the profile's
// threads with a chat each; their native subagents are adopted through the harness's own scope check.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app_store/app_store.hpp"
#include "app_store/chats.hpp"
#include "app_store/rows.hpp"
#include "async/async_mutex.hpp"
#include "foundation/guarded.hpp"
#include "harness/journal/event_log.hpp"
#include "harness/settle_fixture.hpp"
#include "harness/thread_fixture.hpp"
#include "subagent_callbacks/subagent_callback_store.hpp"
#include "subagent_callbacks_service/callback_delivery.hpp"
#include "subagent_callbacks_service/callback_loop.hpp"
#include "subagent_callbacks_service/callback_service.hpp"
#include "subagents_harness/callback_signal_access.hpp"
#include "update/update_gate.hpp"

namespace zolk::subagent_callbacks_service::testing {

namespace step = zolk::testing::fake_step;
using subagent_callbacks::SubagentCallback;

inline constexpr char const* kProfile = "p1";
inline constexpr char const* kAccount = "a1";

class StandInService final : public CallbackService {
public:
    StandInService(std::shared_ptr<app_store::AppStore> app,
                   std::unique_ptr<subagent_callbacks::SubagentCallbackStore> callbacks,
                   std::shared_ptr<harness::Harness> harness)
        : m_app(std::move(app)), m_callbacks(std::move(callbacks)), m_harness(std::move(harness))
    {
    }

    app_store::AppStore& app_store() override { return *m_app; }
    subagent_callbacks::SubagentCallbackStore& callback_store() override { return *m_callbacks; }
    std::shared_ptr<harness::Harness> harness() override { return m_harness; }
    update::UpdateGate& update_gate() override { return gate; }

    boost::asio::awaitable<std::optional<async::AsyncMutex::Guard>> wait_service_signal() override
    {
        co_return co_await sync_lock.lock_for(lock_wait);
    }
    boost::asio::awaitable<Result<void>> sync_engine_events() override
    {
        ++syncs;
        co_return Result<void>{};
    }
    boost::asio::awaitable<Result<ScheduleIdentity>> schedule_identity() override
    {
        if (on_identity)
            on_identity();
        co_return identity.copy();
    }
    Result<std::string> build_chat_instructions(Json const& chat) override
    {
        return "Instrucciones de " + json_string_member(chat, "id").value_or("?");
    }

    update::UpdateGate gate;
    async::AsyncMutex sync_lock;
    std::chrono::milliseconds lock_wait{50};
    std::atomic<int> syncs{0};
    Guarded<Result<ScheduleIdentity>> identity{std::in_place, ScheduleIdentity{kProfile, kAccount}};
    std::function<void()> on_identity;  // runs at each identity read: something happening meanwhile

private:
    std::shared_ptr<app_store::AppStore> m_app;
    std::unique_ptr<subagent_callbacks::SubagentCallbackStore> m_callbacks;
    std::shared_ptr<harness::Harness> m_harness;
};

// The engine's answer to a started turn.
inline Json turn_answer(std::string const& turn_id)
{
    return Json{{"turn", {{"id", turn_id}, {"status", "inProgress"}, {"items", Json::array()}}}};
}

// A turn of a child thread as "thread/read" gives it: the parent's request, then the child's answer when it has one.
inline Json child_turn(std::string const& turn_id, std::string const& status, std::optional<Json> answer)
{
    Json items = Json::array();
    items.push_back(Json{{"type", "userMessage"},
                         {"id", turn_id + "-ask"},
                         {"content", Json::array({Json{{"type", "text"}, {"text", "Revisa el informe"}}})}});
    if (answer)
        items.push_back(Json{{"type", "agentMessage"}, {"id", turn_id + "-answer"}, {"text", *answer}});
    return Json{{"id", turn_id}, {"status", status}, {"items", std::move(items)}};
}

class CallbackFixture : public harness::testing::SettleFixture {
public:
    void SetUp() override
    {
        auto settings = harness::testing::settle_settings();
        settings.request_timeout = std::chrono::milliseconds(1'000);
        create(settings);
        auto app = ZOLK_ASSERT_OK(app_store::open_app_store(core_dir() / "app.sqlite3"));
        app_db = app;
        auto callbacks = ZOLK_ASSERT_OK(subagent_callbacks::open_subagent_callback_store(app->path(), 0));
        service = std::make_shared<StandInService>(std::move(app), std::move(callbacks), harness);
        // Thread resumes read the account and the catalogue; a "free" plan chooses no model.
        scenario.on("account/read", {step::reply(harness::testing::account_answer("free"))})
            .on("model/list", {step::reply(harness::testing::catalogue_answer())});
    }

    // Before start(): the engine starts `turn_id` for every "turn/start" of the root (or only its `nth`).
    void answer_turns(std::string const& root, std::string const& turn_id, std::uint64_t nth = 0)
    {
        scenario.rule({.method = "turn/start",
                       .params = Json{{"threadId", root}},
                       .nth = nth,
                       .then = {step::reply(turn_answer(turn_id))}});
    }

    // Before start(): "thread/read" of the child answers these turns.
    void child_reads(std::string const& child, std::string const& parent, Json turns)
    {
        Json thread = child_thread(child, parent);
        thread["turns"] = std::move(turns);
        scenario.rule({.method = "thread/read",
                       .params = Json{{"threadId", child}},
                       .then = {step::reply(Json{{"thread", std::move(thread)}})}});
    }

    // Connects the engine.
    void start() { connect(); }

    // A thread of the profile with its own folder, and its chat.
    void add_root(std::string const& root, std::string const& chat_id, std::string const& state = "ready",
                  std::optional<std::string> project = std::nullopt)
    {
        add_thread(root, root);
        exec("INSERT INTO desktop_chats(id,name,project_id,thread_id,state,created_at,updated_at) VALUES(?1,'Chat',?2,"
             "?3,?4,1,1)",
             chat_id, project, root, state);
    }

    // The engine's thread object of a subagent spawned by `parent`, working in its root's folder (made when
    // missing, so it can be described before the root is added).
    Json child_thread(std::string const& child, std::string const& parent)
    {
        auto const folder = dir.path() / "workspaces" / root_of(parent);
        std::filesystem::create_directories(folder);
        return Json{{"id", child},
                    {"cwd", std::filesystem::canonical(folder).string()},
                    {"status", {{"type", "active"}}},
                    {"source", {{"subAgent", {{"thread_spawn", {{"parent_thread_id", parent}, {"agent_nickname", "Ayudante"}}}}}}}};
    }

    // Adopts the subagent the way "thread/started" does and, with a turn, records it as running that turn.
    void adopt(std::string const& child, std::string const& parent, std::optional<std::string> turn = std::nullopt)
    {
        ZOLK_ASSERT_OK(harness->threads().adopt_subagent(child_thread(child, parent)));
        if (turn)
            set_turn(child, *turn);
    }

    void set_turn(std::string const& child, std::string const& turn)
    {
        Json params{{"turn", {{"id", turn}, {"status", "inProgress"}}}};
        ASSERT_TRUE(harness->threads().note_subagent_event(child, "turn/started", params));
    }

    // A harness event of the current connection, kept as a callback signal as the dispatcher keeps it (with the
    // event, under the log's lock); its id.
    std::int64_t signal(std::string const& method, std::string const& thread, std::string const& turn, Json data,
                        std::optional<engine_state::ConnectionId> generation = std::nullopt)
    {
        auto const event = harness::record_harness_event(
            *harness, {.method = method,
                       .thread_id = thread,
                       .turn_id = turn,
                       .data = std::move(data),
                       .generation = generation.value_or(harness->operations().connection()),
                       .before_append = [this](Json const& numbered) {
                           harness->threads().file_callback_signal(numbered);
                       }});
        return event["id"].get<std::int64_t>();
    }

    // Asks the subagent's current turn to stop, as an interrupt does.
    void request_stop(std::string const& child)
    {
        auto const record = harness->threads().subagent(child);
        ASSERT_TRUE(record && record->turn_id) << child;
        ASSERT_TRUE(harness->threads().mark_subagent_stopping(record->root, child, *record->turn_id));
    }

    // A pending callback of the adopted subagent.
    void pend(std::string const& child, std::string const& turn, std::string const& kind, std::int64_t event_id,
              std::string const& account = kAccount)
    {
        auto const record = subagents_harness::subagents_snapshot(*harness).at(child);
        EXPECT_TRUE(ZOLK_ASSERT_OK(subagent_callbacks::record_subagent_callback(store(), kProfile, account, record,
                                                                              turn, kind, event_id)));
    }

    std::vector<SubagentCallback> pending()
    {
        return ZOLK_ASSERT_OK(subagent_callbacks::pending_subagent_callbacks(store()));
    }

    // A delivery of these callbacks to the chat, as the loop hands it over.
    // The gate mark is the gate's change count now unless given.
    Result<void> deliver(std::string const& chat_id, std::vector<SubagentCallback> callbacks,
                         std::optional<std::uint64_t> gate_mark = std::nullopt)
    {
        CallbackDelivery request{.chat_id = chat_id,
                                 .chat = must(app_store::read_chat_row(*app_db, chat_id), "chat"),
                                 .callbacks = std::move(callbacks),
                                 .account_key = kAccount,
                                 .gate_mark = gate_mark.value_or(update::update_gate_change_count(service->gate))};
        return run(deliver_subagent_callbacks(*service, std::move(request)));
    }

    Result<void> pass() { return run(run_callback_pass(*service)); }

    template <class... Args>
    void exec(std::string_view sql, Args const&... args)
    {
        auto lock = ZOLK_ASSERT_OK(app_db->lock());
        ZOLK_ASSERT_OK(lock.db().execute(sql, args...));
    }

    // Every row of a query as compact JSON, members sorted.
    template <class... Args>
    std::string rows(std::string_view sql, Args const&... args)
    {
        auto lock = ZOLK_ASSERT_OK(app_db->lock());
        return compact_json(ZOLK_ASSERT_OK(app_store::query_json(lock.db(), sql, args...)));
    }

    // child/turn/kind, state and turn of every callback, oldest event first.
    std::string callback_states()
    {
        return rows("SELECT child||'/'||child_turn||'/'||kind AS row,state,turn FROM zolk_subagent_callbacks "
                    "ORDER BY event_id,kind");
    }

    // Waits up to 20 seconds for `done`.
    template <class F>
    bool eventually(F done)
    {
        for (int i = 0; i < 2000; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    subagent_callbacks::SubagentCallbackStore& store() { return service->callback_store(); }

    std::shared_ptr<app_store::AppStore> app_db;
    std::shared_ptr<StandInService> service;

private:
    std::string root_of(std::string const& thread)
    {
        auto const record = harness->threads().subagent(thread);
        return record ? record->root : thread;
    }
};

}  // namespace zolk::subagent_callbacks_service::testing
