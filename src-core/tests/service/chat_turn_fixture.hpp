// A service over a connected fake engine for the tests of a chat's turn actions: chat c1 runs on thread t1, c2 on
// t2, and c3 has no engine thread yet. Rows are seeded in the application store, records in the harness.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "app_store/chats.hpp"
#include "app_store/rows.hpp"
#include "async/async_mutex.hpp"
#include "engine_state/operation.hpp"
#include "foundation/path_text.hpp"
#include "harness/connection/connect_engine.hpp"
#include "harness/connection/engine_stop.hpp"
#include "harness/settle_fixture.hpp"
#include "service/dispatch/action_dispatcher.hpp"
#include "service/routes/route_rows.hpp"
#include "service/dispatch/api_route.hpp"
#include "service_fixture.hpp"
#include "subagent_callbacks/subagent_callback_store.hpp"

namespace zolk::service::testing {

class ChatTurnFixture : public ServiceFixture {
protected:
    virtual harness::HarnessSettings settings() const { return harness::testing::settle_settings(); }

    void SetUp() override
    {
        create(settings());
        service = ZOLK_ASSERT_OK(open());
        exec("INSERT INTO desktop_chats(id,name,state,thread_id,created_at,updated_at) "
             "VALUES('c1','Chat','working','t1',1,1),('c2','Otro','working','t2',1,1),"
             "('c3','Sin hilo','ready',NULL,1,1)");
    }

    void TearDown() override
    {
        if (connected)
            run(harness::stop_engine(*harness));
    }

    void connect(std::vector<std::string> const& threads = {"t1", "t2"})
    {
        for (auto const& thread : threads) {
            harness->threads().register_thread(thread, dir.path().string());
        }
        EngineWorld::connect(zolk::testing::EngineReadiness::ready);
        connected = true;
    }

    void exec(std::string const& sql)
    {
        auto lock = ZOLK_ASSERT_OK(service->store().lock());
        ZOLK_ASSERT_OK(lock->exec(sql));
    }

    std::string query_text(std::string const& sql)
    {
        auto lock = ZOLK_ASSERT_OK(service->store().lock());
        return ZOLK_ASSERT_OK(lock->query_text(sql)).value_or("");
    }

    void add_action(std::string const& id, std::string const& chat, std::string const& turn,
                    std::string const& status, int created_at)
    {
        std::string const turn_value = turn.empty() ? "NULL" : "'" + turn + "'";
        exec("INSERT INTO desktop_actions(id,chat_id,kind,payload_hash,status,turn_id,created_at,updated_at) VALUES('" +
             id + "','" + chat + "','turn','h','" + status + "'," + turn_value + "," + std::to_string(created_at) +
             "," + std::to_string(created_at) + ")");
    }

    std::string action_status(std::string const& id)
    {
        return query_text("SELECT status FROM desktop_actions WHERE id='" + id + "'");
    }

    // The chat's activity rows of one kind, as "text|turn" lines.
    std::vector<std::string> activity(std::string const& chat, std::string const& kind)
    {
        auto lock = ZOLK_ASSERT_OK(service->store().lock());
        auto rows = ZOLK_ASSERT_OK(app_store::query_json(
            lock.db(), "SELECT text,turn_id FROM desktop_activity WHERE chat_id=?1 AND kind=?2 ORDER BY seq", chat,
            kind));
        std::vector<std::string> lines;
        for (auto const& row : rows)
            lines.push_back(row.at("text").get<std::string>() + "|" + row.at("turn_id").get<std::string>());
        return lines;
    }

    void add_operation(std::string const& key, std::string const& thread, std::string const& turn,
                       engine_state::TurnState state)
    {
        harness->operations().lock()->operations.insert_or_assign(
            key, engine_state::Operation{.key = key, .thread_id = thread, .fingerprint = "f", .turn_id = turn,
                                         .state = state});
    }

    engine_state::TurnState operation_state(std::string const& key)
    {
        return harness->operations().lock()->operations.at(key).state;
    }

    void add_subagent(std::string const& id, std::string const& root, std::string const& status)
    {
        harness->threads().put_subagent(subagents::Subagent{.id = id, .parent = root, .root = root, .name = id,
                                                            .status = status, .turn_id = "s-" + id},
                                        dir.path().string());
    }

    // A pending callback of the root's child, as the callback loop records one for the child's finished turn.
    void record_callback(std::string const& root, std::string const& child)
    {
        subagents::Subagent const record{.id = child, .parent = root, .root = root, .status = "idle"};
        ASSERT_TRUE(ZOLK_ASSERT_OK(subagent_callbacks::record_subagent_callback(
            service->subagent_callbacks(), "p", "a", record, "done-" + child, "completion", 1)));
    }

    std::size_t pending_callbacks()
    {
        return ZOLK_ASSERT_OK(subagent_callbacks::pending_subagent_callbacks(service->subagent_callbacks())).size();
    }

    Json chat(std::string const& chat_id) { return ZOLK_ASSERT_OK(app_store::read_chat(service->store(), chat_id)); }

    Result<Json> chat_route(ChatRouteHandler handler, std::string const& chat_id, std::string_view action,
                            Json const& body, CallerKind caller = CallerKind::person)
    {
        std::string const path = "/api/v2/chats/" + chat_id + "/" + std::string(action);
        RouteRequest const request{*service, path, body, caller, split_request_path(path)};
        Json const record = chat(chat_id);
        return run(handler(ChatRouteRequest{request, chat_id, record}));
    }

    Result<Json> route(RouteHandler handler, std::string_view path, Json const& body,
                       CallerKind caller = CallerKind::person)
    {
        RouteRequest const request{*service, path, body, caller, split_request_path(path)};
        return run(handler(request));
    }

    Result<Json> dispatch(std::string_view path, Json const& body, CallerKind caller = CallerKind::person)
    {
        return run(dispatch_chat_method(*service, route_lock, ServiceRequest{path, body, caller}));
    }

    std::vector<Json> sent(std::string_view method) { return scenario.sent_params(method); }

    // Waits (up to 20 s) until the engine has received `count` requests of the method.
    std::vector<Json> wait_sent(std::string_view method, std::size_t count)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (sent(method).size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return sent(method);
    }

    std::shared_ptr<Service> service;
    async::AsyncMutex route_lock;
    bool connected = false;
};

}  // namespace zolk::service::testing
