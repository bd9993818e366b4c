#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "async/async_mutex.hpp"
#include "service/dispatch/action_dispatcher.hpp"
#include "service_fixture.hpp"
#include "support/eventually.hpp"
#include "update/update_gate.hpp"

namespace zolk::service {
namespace {

namespace asio = boost::asio;
using zolk::testing::is_error;

constexpr auto kPatience = std::chrono::seconds(20);

CoreError const kNotAvailable = core_error("not_available", "Esta acción todavía no está implementada.", 503);
CoreError const kOutsideContract = core_error("invalid_input", "Campos fuera del contrato.", 400);
CoreError const kUnknownAction = core_error("invalid_input", std::string(kGenericErrorMessage), 409);
CoreError const kTransition = core_error("update_transition", std::string(kGenericErrorMessage), 409);
// The interrupt actions look their chat up first; no test here creates one.
CoreError const kNoChat = core_error("not_found", "Este chat no existe.", 404);
CoreError const kSkillsRefusal = core_error("consent_required", "Solo la persona puede cambiar las skills.", 403);

using zolk::testing::eventually;

template <class T>
bool ready(std::future<T>& future)
{
    return future.wait_for(kPatience) == std::future_status::ready;
}

std::string caller_name(CallerKind caller) { return caller == CallerKind::person ? "person" : "agent"; }

class ActionDispatcher : public testing::OpenServiceFixture {
public:
    update::UpdateGate& gate() { return service->update_gate(); }
    std::uint64_t changes() { return update::update_gate_change_count(gate()); }

    // Starts one request; `path` and `body` must outlive it.
    std::future<Result<Json>> start(std::string_view path, Json const& body, CallerKind caller = CallerKind::person)
    {
        return asio::co_spawn(runtime->executor(),
                              dispatch_chat_method(*service, route_lock, ServiceRequest{path, body, caller}),
                              asio::use_future);
    }

    async::AsyncMutex route_lock;
};

TEST_F(ActionDispatcher, SendsEachRequestToItsRouteWithThatRoutesGuardsForPersonAndAgentAlike)
{
    enum class Via { action, router };
    struct Case {
        std::string_view path;
        Json body;
        Via via;
        bool counted;  // the update gate admitted and counted a change
        CoreError answer;
        std::optional<CoreError> agent_answer = std::nullopt;  // when an agent is answered otherwise
    };
    Json const any = Json::object();
    std::vector<Case> const cases = {
        // Self-improvement: the experiment and the proposals own their paths; the inbox applies any other action.
        {"/api/v2/evolve/experiment", {{"action", "review_now"}}, Via::action, false, kNotAvailable},
        {"/api/v2/evolve/experiment", {{"action", "review"}}, Via::action, false, kUnknownAction},
        {"/api/v2/evolve/experiment", {{"action", 1}}, Via::action, false, kUnknownAction},
        {"/api/v2/evolve/experiment", {{"action", "review_now"}, {"id", "e"}}, Via::action, false, kOutsideContract},
        {"/api/v2/evolve/experiment", Json::array(), Via::action, false, kOutsideContract},
        {"/api/v2/evolve/proactive", {{"action", "accept"}, {"id", "p"}}, Via::action, false, kNotAvailable},
        {"/api/v2/evolve/proactive", {{"action", "dismiss"}, {"id", "p"}}, Via::action, false, kNotAvailable},
        {"/api/v2/evolve/proactive", {{"action", "later"}, {"id", "p"}}, Via::action, false, kUnknownAction},
        {"/api/v2/evolve/proactive", {{"action", "accept"}, {"note", "n"}}, Via::action, false, kOutsideContract},
        {"/api/v2/evolve/inbox", {{"action", "read_all"}}, Via::action, false, kNotAvailable},
        {"/api/v2/evolve/inbox", {{"action", "read_all"}, {"id", "l"}}, Via::action, false, kOutsideContract},
        {"/api/v2/evolve/inbox", {{"action", "read"}, {"id", "l"}}, Via::action, false, kNotAvailable},
        {"/api/v2/evolve/inbox", {{"action", "read"}, {"option", "o"}}, Via::action, false, kOutsideContract},
        {"/api/v2/evolve/inbox", {{"action", "answer"}, {"id", "l"}, {"option", "o"}}, Via::action, false,
         kNotAvailable},
        {"/api/v2/evolve/inbox", any, Via::action, false, kNotAvailable},
        {"/api/v2/evolve/inbox", {{"action", "answer"}, {"extra", 1}}, Via::action, false, kOutsideContract},
        // A chat's visualization state is saved without the update gate.
        {"/api/v2/chats/c1/visualization/state", {{"token", "t"}, {"state", any}}, Via::action, false,
         kNotAvailable},
        {"/api/v2/chats/c1/visualization/state", {{"token", "t"}, {"tab", 1}}, Via::action, false,
         kOutsideContract},
        {"/api/v2/chats/c1/subagents/th1/interrupt", {{"turn_id", "t"}}, Via::action, true, kNoChat},
        {"/api/v2/chats/c1/subagents/th1/interrupt", {{"turn_id", "t"}, {"x", 1}}, Via::action, false,
         kOutsideContract},
        // Mods: every action name has its own contract; only a program run and the general action are changes.
        {"/api/v2/mods", {{"action", "run_action"}, {"id", "m"}, {"name", "a"}}, Via::action, true, kNotAvailable},
        {"/api/v2/mods", {{"action", "run_action"}, {"id", "m"}, {"look", "a"}}, Via::action, false,
         kOutsideContract},
        {"/api/v2/mods", {{"action", "open_output"}, {"id", "m"}, {"chat_id", "c"}, {"output", "w1"}}, Via::action,
         false, kNotAvailable},
        {"/api/v2/mods", {{"action", "net_fetch"}, {"id", "m"}, {"request", any}}, Via::action, false,
         kNotAvailable},
        {"/api/v2/mods", {{"action", "connector_call"}, {"id", "m"}, {"request", any}}, Via::action, false,
         kNotAvailable},
        {"/api/v2/mods", {{"action", "connector_status"}, {"id", "m"}}, Via::action, false, kNotAvailable},
        {"/api/v2/mods", {{"action", "connector_status"}, {"id", "m"}, {"request", any}}, Via::action, false,
         kOutsideContract},
        {"/api/v2/mods", {{"action", "theme_set"}, {"id", "m"}, {"look", any}}, Via::action, false, kNotAvailable},
        {"/api/v2/mods", {{"action", "theme_clear"}}, Via::action, false, kNotAvailable},
        {"/api/v2/mods", {{"action", "media"}, {"id", "m"}, {"command", "play"}, {"position_s", 2.5}}, Via::action,
         false, kNotAvailable},
        {"/api/v2/mods", {{"action", "media"}, {"id", "m"}, {"look", any}}, Via::action, false, kOutsideContract},
        {"/api/v2/mods", {{"id", "m"}}, Via::action, true, kNotAvailable},
        {"/api/v2/mods", {{"action", 7}, {"anything", true}}, Via::action, true, kNotAvailable},
        {"/api/v2/mods", {{"action", "install"}, {"id", "m"}}, Via::action, true, kNotAvailable},
        {"/api/v2/mods/layout", {{"layout", Json::array()}}, Via::action, false, kNotAvailable},
        {"/api/v2/mods/layout", {{"layout", Json::array()}, {"id", "m"}}, Via::action, false, kOutsideContract},
        // Personal skills: four actions of their own; the operation checks their bodies; any other action is the
        // path router's.
        {"/api/v2/user-skills", {{"action", "add"}, {"folder", "/tmp/s"}}, Via::action, true, kNotAvailable},
        {"/api/v2/user-skills", {{"action", "enable"}, {"other", 1}}, Via::action, true, kNotAvailable},
        {"/api/v2/user-skills", {{"action", "remove"}, {"name", "s"}}, Via::action, true, kNotAvailable},
        {"/api/v2/user-skills", {{"action", "learned_undo"}, {"entry", "e"}}, Via::action, true, kNotAvailable},
        {"/api/v2/user-skills", {{"action", "open"}}, Via::router, false, kNotAvailable, kSkillsRefusal},
        {"/api/v2/user-skills", {{"action", 3}}, Via::router, false, kNotAvailable, kSkillsRefusal},
        // Collections: admitted as a change before the body is looked at; the path is theirs whatever the action.
        {"/api/v2/collections", {{"action", "peek"}, {"code", "c"}}, Via::action, true, kNotAvailable},
        {"/api/v2/collections", {{"action", "join"}, {"code", "c"}}, Via::action, true, kNotAvailable},
        {"/api/v2/collections", {{"action", "sync"}}, Via::action, true, kNotAvailable},
        {"/api/v2/collections", {{"action", "open"}, {"collection", "k"}, {"name", "n"}}, Via::action, true,
         kNotAvailable},
        {"/api/v2/collections", {{"action", "leave"}, {"collection", "k"}}, Via::action, true, kNotAvailable},
        {"/api/v2/collections", {{"action", "codes"}, {"collection", "k"}}, Via::action, true, kNotAvailable},
        {"/api/v2/collections", {{"action", "create"}, {"label", "l"}}, Via::action, true, kNotAvailable},
        {"/api/v2/collections", {{"action", "publish"}, {"collection", "k"}, {"kind", "skill"}, {"name", "n"}},
         Via::action, true, kNotAvailable},
        {"/api/v2/collections", {{"action", "unpublish"}, {"collection", "k"}, {"kind", "skill"}, {"name", "n"}},
         Via::action, true, kNotAvailable},
        {"/api/v2/collections", {{"action", "peek"}, {"label", "l"}}, Via::action, true, kOutsideContract},
        {"/api/v2/collections", {{"action", "burn"}}, Via::action, true, kUnknownAction},
        {"/api/v2/collections", Json::array(), Via::action, true, kUnknownAction},
        {"/api/v2/chats/c1/background-stop", {{"task_id", "zolk-bg-1"}}, Via::action, true, kNoChat},
        {"/api/v2/chats/c1/background-stop", {{"task", "x"}}, Via::action, false, kOutsideContract},
        // A chat's interrupt is an action only when it names the operation (whatever its value).
        {"/api/v2/chats/c1/interrupt", {{"operation_id", "o"}, {"turn_id", "t"}}, Via::action, true,
         kNoChat},
        {"/api/v2/chats/c1/interrupt", {{"operation_id", nullptr}}, Via::action, true, kNoChat},
        {"/api/v2/chats/c1/interrupt", {{"operation_id", "o"}, {"reason", "r"}}, Via::action, false,
         kOutsideContract},
        {"/api/v2/chats/c1/interrupt", {{"turn_id", "t"}}, Via::router, false, kNoChat},
        {"/api/v2/chats/c1/interrupt/", {{"operation_id", "o"}, {"turn_id", "t"}}, Via::router, false,
         kNotAvailable},
        {"/api/v2/chats//interrupt", {{"operation_id", "o"}, {"turn_id", "t"}}, Via::action, true, kNoChat},
        {"/api/v2/browser-dock/claim", any, Via::action, true, kNotAvailable},
        {"/api/v2/chats/c1/browser-dock", {{"visible", true}}, Via::action, true, kNotAvailable},
        // The tab action of the person is refused to an agent (service_request_entry_test.cpp).
        // Paths compare exactly, byte for byte; everything else is the path router's.
        {"/api/v2/Mods", {{"action", "media"}}, Via::router, false, kNotAvailable},
        {"/api/v2/mods?x=1", {{"action", "media"}}, Via::router, false, kNotAvailable},
        {"/api/v2/evolve/inbox/", {{"action", "read_all"}}, Via::router, false, kNotAvailable},
        {"/api/v2/chats/c1/browser/tabs", any, Via::router, false, kNotAvailable},
        {"api/v2/chats/c1/browser", any, Via::router, false, kNotAvailable},
        {"/api/v2/boot/seen", any, Via::router, false, kNotAvailable},
        {"/api/v2/nada", any, Via::router, false, kNotAvailable},
        {"", any, Via::router, false, kNotAvailable},
    };
    for (auto const caller : {CallerKind::person, CallerKind::agent}) {
        for (auto const& c : cases) {
            SCOPED_TRACE(caller_name(caller) + " " + std::string(c.path) + " " + c.body.dump());
            auto const before = changes();
            // With the route lock held elsewhere, an action answers at once and a forwarded request waits.
            auto held = route_lock.try_lock();
            ASSERT_TRUE(held);
            auto answer = start(c.path, c.body, caller);
            if (c.via == Via::router) {
                ASSERT_TRUE(eventually([&] { return route_lock.waiter_count() == 1; }));
                EXPECT_NE(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
                held.reset();
            }
            ASSERT_TRUE(ready(answer));
            auto const& expected = caller == CallerKind::agent && c.agent_answer ? *c.agent_answer : c.answer;
            EXPECT_TRUE(is_error(answer.get(), expected.code, expected.status, expected.message));
            // The path router's own update gate counts every request it is handed as a change.
            EXPECT_EQ(changes() - before, c.counted || c.via == Via::router ? 1u : 0u);
        }
    }
}

TEST_F(ActionDispatcher, RefusesEveryRequestWhileAnUpdateIsBeingAppliedWithoutTryingARoute)
{
    struct Case {
        std::string_view path;
        Json body;
    } const cases[] = {
        {"/api/v2/collections", {{"action", "sync"}}},
        {"/api/v2/evolve/experiment", {{"action", "nada"}}},
        {"/api/v2/mods", {{"bad", true}}},
        {"/api/v2/chats/c1/interrupt", {{"turn_id", "t"}}},
        {"/api/v2/nada", Json::object()},
    };
    *gate().applying.lock() = true;
    auto held = route_lock.try_lock();  // a forwarded request would wait for it
    for (auto const caller : {CallerKind::person, CallerKind::agent}) {
        for (auto const& c : cases) {
            SCOPED_TRACE(caller_name(caller) + " " + std::string(c.path));
            auto answer = start(c.path, c.body, caller);
            ASSERT_TRUE(ready(answer));
            EXPECT_TRUE(is_error(answer.get(), "update_applying", 409, kGenericErrorMessage));
        }
    }
    EXPECT_EQ(changes(), 0u);
    EXPECT_EQ(route_lock.waiter_count(), 0u);
}

TEST_F(ActionDispatcher, AForwardedRequestMakesItsUpdateChecksWhenItsTurnForTheRouteLockComes)
{
    enum class Meanwhile { nothing, update_ended, update_began, update_came_and_went };
    struct Case {
        Meanwhile meanwhile;
        CoreError answer;
    } const cases[] = {
        {Meanwhile::nothing, kNotAvailable},
        {Meanwhile::update_ended, kTransition},
        {Meanwhile::update_began, kTransition},
        {Meanwhile::update_came_and_went, kTransition},
    };
    Json const body = Json::object();
    for (auto const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.meanwhile));
        *gate().applying.lock() = false;
        auto held = route_lock.try_lock();
        ASSERT_TRUE(held);
        auto answer = start("/api/v2/nada", body);
        ASSERT_TRUE(eventually([&] { return route_lock.waiter_count() == 1; }));
        if (c.meanwhile == Meanwhile::update_began || c.meanwhile == Meanwhile::update_came_and_went)
            *gate().applying.lock() = true;
        if (c.meanwhile == Meanwhile::update_ended || c.meanwhile == Meanwhile::update_came_and_went) {
            *gate().applying.lock() = false;
            gate().transitions.fetch_add(1);
        }
        held.reset();
        ASSERT_TRUE(ready(answer));
        EXPECT_TRUE(is_error(answer.get(), c.answer.code, c.answer.status, c.answer.message));
        EXPECT_TRUE(route_lock.try_lock()) << "the lock is free again, whatever the answer";
    }
}

TEST_F(ActionDispatcher, RunsForwardedRequestsOneAtATimeWhileActionsGoOnUnheld)
{
    Json const body = Json::object();
    Json const action = {{"action", "sync"}};
    auto held = route_lock.try_lock();
    auto first = start("/api/v2/boot/seen", body, CallerKind::person);
    ASSERT_TRUE(eventually([&] { return route_lock.waiter_count() == 1; }));
    auto second = start("/api/v2/boot/seen", body, CallerKind::agent);
    ASSERT_TRUE(eventually([&] { return route_lock.waiter_count() == 2; }));

    auto claimed = start("/api/v2/collections", action);
    ASSERT_TRUE(ready(claimed)) << "an action never waits for the route lock";
    EXPECT_TRUE(is_error(claimed.get(), kNotAvailable.code, 503, kNotAvailable.message));
    EXPECT_NE(first.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);

    held.reset();
    ASSERT_TRUE(ready(first));
    ASSERT_TRUE(ready(second));
    EXPECT_TRUE(is_error(first.get(), kNotAvailable.code, 503, kNotAvailable.message));
    EXPECT_TRUE(is_error(second.get(), kNotAvailable.code, 503, kNotAvailable.message));
    EXPECT_TRUE(route_lock.try_lock());
}

TEST_F(ActionDispatcher, ARequestAbandonedWhileWaitingForTheRouteLockGivesUpItsPlace)
{
    Json const body = Json::object();
    auto held = route_lock.try_lock();
    // The abandoned request runs on a strand, so the cancellation is emitted where it runs, as Asio requires.
    auto const strand = asio::make_strand(runtime->executor());
    asio::cancellation_signal cancel;
    auto abandoned =
        asio::co_spawn(strand,
                       dispatch_chat_method(*service, route_lock, ServiceRequest{"/api/v2/nada", body,
                                                                                 CallerKind::person}),
                       asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
    ASSERT_TRUE(eventually([&] { return route_lock.waiter_count() == 1; }));
    auto next = start("/api/v2/nada", body);
    ASSERT_TRUE(eventually([&] { return route_lock.waiter_count() == 2; }));

    asio::post(strand, [&] { cancel.emit(asio::cancellation_type::terminal); });
    ASSERT_TRUE(ready(abandoned));
    EXPECT_THROW(abandoned.get(), boost::system::system_error);
    EXPECT_EQ(route_lock.waiter_count(), 1u) << "only the other request still waits";

    held.reset();
    ASSERT_TRUE(ready(next));
    EXPECT_TRUE(is_error(next.get(), kNotAvailable.code, 503, kNotAvailable.message));
    EXPECT_TRUE(route_lock.try_lock());
}

TEST_F(ActionDispatcher, AnActionsLaterChangeIsRefusedOnceAnUpdateEndedSinceTheRequestArrived)
{
    Json const body = Json::object();
    ActionRequest const request{.service = *service,
                                .route_lock = route_lock,
                                .path = "/api/v2/mods",
                                .body = body,
                                .caller = CallerKind::person,
                                .segments = {},
                                .transition_at_entry = update::update_gate_transitions(gate())};
    ZOLK_EXPECT_OK(check_transition(request));
    *gate().applying.lock() = true;
    EXPECT_TRUE(check_transition(request).has_value()) << "an update under way is the admission's to refuse";
    *gate().applying.lock() = false;
    gate().transitions.fetch_add(1);
    EXPECT_TRUE(is_error(check_transition(request), kTransition.code, 409, kTransition.message));
}

}  // namespace
}  // namespace zolk::service
