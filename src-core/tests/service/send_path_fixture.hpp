// A service over the fake engine, signed in, with a finished profile: for the tests of sending a message and
// starting its turn. Chats, engine threads and running turns are arranged with small helpers; what the engine
// received and what the store holds are read back.
#pragma once

#include "support/eventually.hpp"

#include <chrono>
#include <string>
#include <thread>

#include "app_store/chats.hpp"
#include "app_store/rows.hpp"
#include "async/async_mutex.hpp"
#include "engine_state/operation.hpp"
#include "harness/connection/connect_engine.hpp"
#include "harness/connection/engine_stop.hpp"
#include "harness/settle_fixture.hpp"
#include "service/send/send_state.hpp"
#include "service_fixture.hpp"

namespace zolk::service::testing {

inline Json const kSignedIn = {{"account", {{"type", "rezivod"}}}};
inline Json const kSignedOut = {{"account", nullptr}};

// The engine's answer to "turn/start".
inline Json turn_answer(std::string const& turn_id, std::string const& status = "inProgress")
{
    return Json{{"turn", {{"id", turn_id}, {"status", status}}}};
}

class SendPathFixture : public ServiceFixture {
public:
    void SetUp() override
    {
        create(harness::testing::settle_settings());
        service = ZOLK_ASSERT_OK(open());
        service->sending().set_waits(SendWaits{.poll = std::chrono::milliseconds(10),
                                        .idle_limit = std::chrono::milliseconds(300),
                                        .sync_passes = 3});
        exec("INSERT INTO desktop_profile(key,value) VALUES('personalization',?1)",
             std::string_view(R"({"completed":true,"name":"Zolk","stage":"complete"})"));
    }

    void TearDown() override
    {
        if (harness)
            run(harness::stop_engine(*harness));
    }

    // Writes the scenario (the test's own rules first, then a signed-in account) and connects the engine.
    void start_engine(Json account = kSignedIn)
    {
        scenario.on("account/read", {zolk::testing::fake_step::reply(std::move(account))});
        connect();
    }

    template <class... Args>
    void exec(std::string_view sql, Args const&... args)
    {
        auto lock = ZOLK_ASSERT_OK(service->store().lock());
        ZOLK_ASSERT_OK(lock->execute(sql, args...));
    }

    Json rows(std::string_view sql, std::string const& arg)
    {
        auto lock = ZOLK_ASSERT_OK(service->store().lock());
        return ZOLK_ASSERT_OK(app_store::query_json(lock.db(), sql, arg));
    }

    // The operation row, or null.
    Json action(std::string const& id)
    {
        Json const found = rows("SELECT * FROM desktop_actions WHERE id=?1", id);
        return found.empty() ? Json(nullptr) : found[0];
    }

    // A chat opened by the person, named "Nuevo chat", bound to `thread_id` unless it is empty.
    void add_chat(std::string const& id, std::string const& thread_id, std::string const& state = "ready")
    {
        if (thread_id.empty())
            exec(kInsertChat, id, "Nuevo chat", nullptr, state, 1);
        else
            exec(kInsertChat, id, "Nuevo chat", thread_id, state, 1);
        exec("UPDATE desktop_chats SET opened_by='person' WHERE id=?1", id);
    }

    // Registers the thread as the profile's in a workspace folder of its own.
    std::string add_thread(std::string const& thread_id) { return EngineWorld::add_thread(thread_id, "ws-" + thread_id); }

    // A turn running on the thread on the current connection, under the operation `key`.
    void add_running_turn(std::string const& thread_id, std::string const& turn_id, std::string const& key)
    {
        set_readiness(zolk::testing::EngineReadiness::ready);
        harness->operations().lock()->operations.insert_or_assign(
            key, engine_state::Operation{.key = key,
                                         .thread_id = thread_id,
                                         .fingerprint = "f",
                                         .turn_id = turn_id,
                                         .state = engine_state::TurnState::in_progress});
    }

    Json body(std::string const& text, std::string const& operation_id)
    {
        return Json{{"operation_id", operation_id}, {"text", text}};
    }

    std::vector<Json> sent(std::string_view method) { return scenario.sent_params(method); }

    // Waits up to 20 s for `done`.
    template <class F>
    bool eventually(F done)
    {
        return zolk::testing::eventually(done);
    }

    std::shared_ptr<Service> service;
};

}  // namespace zolk::service::testing
