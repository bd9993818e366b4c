#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "async/async_mutex.hpp"
#include "chat_tools/tool_bindings.hpp"
#include "harness/threads/attached_tools.hpp"
#include "harness/harness.hpp"
#include "service/dispatch/chat_tool_route.hpp"
#include "service_fixture.hpp"
#include "support/eventually.hpp"
#include "update/update_gate.hpp"

namespace zolk::service {
namespace {

namespace asio = boost::asio;
using zolk::testing::is_error;

constexpr auto kPatience = std::chrono::seconds(20);

using zolk::testing::eventually;

// A service whose harness holds one ready connection with a turn in progress on thread "th1", started by
// operation "op1", and whose chat tools are attached; `caller` is that turn's tool call.
class ChatToolRoute : public testing::OpenServiceFixture {
public:
    void SetUp() override
    {
        OpenServiceFixture::SetUp();
        make_current();
    }

    // Attaches the chat tools and puts the caller's turn in progress on a ready connection.
    void make_current()
    {
        tools = std::make_shared<chat_tools::ChatTools>(0);
        harness::set_attached_chat_tools(*service->harness(), tools);
        caller = chat_tools::ToolCaller{.chat_id = "c1", .thread_id = "th1", .turn_id = "t1", .operation_id = "op1"};
        auto state = service->harness()->operations().lock();
        state->connection_ready = true;
        state->execution_verified = true;
        state->policy_verified = true;
        state->operations["op1"] = engine_state::Operation{.key = "op1",
                                                            .thread_id = "th1",
                                                            .fingerprint = "f",
                                                            .turn_id = "t1",
                                                            .state = engine_state::TurnState::in_progress};
        caller.connection_id = state->connection;
    }

    std::future<Result<Json>> start(std::string_view path, Json const& body)
    {
        return asio::co_spawn(runtime->executor(), route_chat_tool_request(*service, caller, path, body),
                              asio::use_future);
    }

    Result<Json> run(std::string_view path, Json const& body)
    {
        auto answer = start(path, body);
        if (answer.wait_for(kPatience) != std::future_status::ready)
            throw std::runtime_error("the entry did not answer");
        return answer.get();
    }

    async::AsyncMutex& route_lock() { return *service->route_lock(); }

    std::shared_ptr<chat_tools::ChatTools> tools;
    chat_tools::ToolCaller caller;
};

TEST_F(ChatToolRoute, RunsTheRouterAsAnAgentSoPersonOnlyRoutesAreRefused)
{
    Json const not_object = Json::array();
    EXPECT_TRUE(is_error(run("/api/v2/style", not_object), "consent_required", 403,
                         "Solo la persona fija o deshace un rasgo de su asistente."));
    EXPECT_TRUE(is_error(run("/api/v2/nada", Json::object()), "not_available", 503,
                         "Esta acción todavía no está implementada."));
    EXPECT_TRUE(route_lock().try_lock()) << "the lock is free once the router answered";
}

TEST_F(ChatToolRoute, AStaleBindingOrDetachedChatToolsAnswerStaleTurnWithoutRunningARoute)
{
    enum class Stale { cancelled, other_turn, turn_over, other_thread, connection_lost, tools_detached };
    for (auto const stale : {Stale::cancelled, Stale::other_turn, Stale::turn_over, Stale::other_thread,
                             Stale::connection_lost, Stale::tools_detached}) {
        SCOPED_TRACE(static_cast<int>(stale));
        make_current();
        switch (stale) {
        case Stale::cancelled:
            caller.active->store(false);
            break;
        case Stale::other_turn:
            service->harness()->operations().lock()->operations["op1"].turn_id = "t2";
            break;
        case Stale::turn_over:
            service->harness()->operations().lock()->operations["op1"].state = engine_state::TurnState::completed;
            break;
        case Stale::other_thread:
            caller.thread_id = "th2";
            break;
        case Stale::connection_lost:
            service->harness()->operations().lock()->connection_ready = false;
            break;
        case Stale::tools_detached:
            tools.reset();
            break;
        }
        auto const before = update::update_gate_change_count(service->update_gate());
        EXPECT_TRUE(is_error(run("/api/v2/style", Json::object()), "stale_turn", 409, kGenericErrorMessage));
        EXPECT_EQ(update::update_gate_change_count(service->update_gate()), before) << "the router never ran";
        EXPECT_TRUE(route_lock().try_lock());
    }
}

TEST_F(ChatToolRoute, AnUpdateThatEndedOrBeganWhileTheCallWaitedForTheRouteLockAnswersUpdateTransition)
{
    for (bool const ended : {true, false}) {
        SCOPED_TRACE(ended ? "ended" : "began");
        auto held = route_lock().try_lock();
        ASSERT_TRUE(held);
        auto answer = start("/api/v2/style", Json::object());
        ASSERT_TRUE(eventually([&] { return route_lock().waiter_count() == 1; }));
        if (ended)
            service->update_gate().transitions.fetch_add(1);
        else
            *service->update_gate().applying.lock() = true;
        held.reset();
        ASSERT_EQ(answer.wait_for(kPatience), std::future_status::ready);
        EXPECT_TRUE(is_error(answer.get(), "update_transition", 409, kGenericErrorMessage));
        EXPECT_TRUE(route_lock().try_lock());
        *service->update_gate().applying.lock() = false;
    }
}

TEST_F(ChatToolRoute, ACallWaitsForTheRouteLockHeldByAnotherRoutedRequest)
{
    auto held = route_lock().try_lock();
    ASSERT_TRUE(held);
    auto answer = start("/api/v2/nada", Json::object());
    ASSERT_TRUE(eventually([&] { return route_lock().waiter_count() == 1; }));
    EXPECT_NE(answer.wait_for(std::chrono::milliseconds(20)), std::future_status::ready);
    held.reset();
    ASSERT_EQ(answer.wait_for(kPatience), std::future_status::ready);
    EXPECT_TRUE(is_error(answer.get(), "not_available", 503, "Esta acción todavía no está implementada."));
}

}  // namespace
}  // namespace zolk::service
