#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "callback_fixture.hpp"
#include "harness/connection/engine_request.hpp"

namespace zolk::subagent_callbacks_service {
namespace {

namespace asio = boost::asio;
namespace step = zolk::testing::fake_step;
using engine_state::TurnState;
using testing::child_turn;
using subagent_callbacks::SubagentCallback;
using namespace std::chrono_literals;

struct CallbackLoop : testing::CallbackFixture {
    std::int64_t cursor() { return ZOLK_ASSERT_OK(subagent_callbacks::read_callback_cursor(store())); }

    std::size_t signal_count() { return harness->threads().callback_signals().size(); }

    // The loop on the runtime, holding the service weakly, woken by `feed` and at least every `tick`.
    std::future<void> spawn_loop(async::Broadcast<Json>::Subscriber feed, std::chrono::milliseconds tick)
    {
        return asio::co_spawn(runtime->executor(),
                              run_subagent_callback_loop(std::weak_ptr<CallbackService>(service), std::move(feed),
                                                         CallbackLoopSettings{.tick = tick}),
                              asio::use_future);
    }

    void add_project(std::string const& id, bool paused)
    {
        exec("INSERT INTO projects(id,name,engine,paused_by_human,objective_revision) VALUES(?1,'P','codex',?2,1)", id,
             std::int64_t{paused ? 1 : 0});
        exec("INSERT INTO objectives(project_id,revision,text) VALUES(?1,1,'Objetivo')", id);
    }
};

Json turn_params(std::string const& thread, std::string const& turn, std::string const& status)
{
    return Json{{"threadId", thread}, {"turn", {{"id", turn}, {"status", status}}}};
}

// The whole road: the engine spawns two subagents under a chat's thread and they finish and fail; the running loop
// records both callbacks and delivers them as one callback turn of the root with both answers.
TEST_F(CallbackLoop, SubagentsThatEndTheirTurnsBecomeOneCallbackTurnOfTheRoot)
{
    std::string const root = "root-1";
    scenario.rule({.method = "thread/list",
                   .params = Json{{"cursor", "children-report"}},
                   .then = {step::notify("thread/started", Json{{"thread", child_thread("c-1", root)}}),
                            step::notify("thread/started", Json{{"thread", child_thread("c-2", root)}}),
                            step::notify("turn/started", turn_params("c-1", "ct-1", "inProgress")),
                            step::notify("turn/started", turn_params("c-2", "ct-2", "inProgress")),
                            step::notify("turn/completed", turn_params("c-1", "ct-1", "completed")),
                            step::notify("turn/completed", turn_params("c-2", "ct-2", "failed")),
                            step::reply(Json{{"data", Json::array()}, {"nextCursor", nullptr}})}});
    child_reads("c-1", root, Json::array({child_turn("ct-1", "completed", "Informe listo")}));
    child_reads("c-2", root, Json::array({child_turn("ct-2", "failed", "No encontré el archivo")}));
    answer_turns(root, "root-turn-1");
    start();
    add_root(root, "chat-1");
    Json report{{"cursor", "children-report"}};
    ZOLK_ASSERT_OK(run(harness::engine_request(*harness, "thread/list", std::move(report))));
    ASSERT_EQ(signal_count(), 2u);

    auto loop = spawn_loop(harness->events().subscribe(), 100ms);
    ASSERT_TRUE(eventually([&] { return pending().empty() && !sent("turn/start").empty(); }));
    ASSERT_TRUE(eventually([&] {
        return callback_states() == R"([{"row":"c-1/ct-1/completion","state":"delivered","turn":"root-turn-1"},)"
                                    R"({"row":"c-2/ct-2/failure","state":"delivered","turn":"root-turn-1"}])";
    }));
    auto const starts = sent("turn/start");
    ASSERT_EQ(starts.size(), 1u);
    auto const results = Json::parse(starts[0]["additionalContext"]["zolk_native_subagent_results"]["value"].get<std::string>());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0]["public_result"], "Informe listo");
    EXPECT_EQ(results[1]["public_result"], "No encontré el archivo");
    EXPECT_EQ(signal_count(), 0u);
    EXPECT_GE(cursor(), 2);
    EXPECT_GE(service->syncs.load(), 1);

    // The loop holds the service only during a pass: once the service is gone, the next wake-up ends it.
    service.reset();
    (void)harness::record_harness_event(*harness, {.method = "zolk/test", .thread_id = root, .data = Json::object()});
    EXPECT_EQ(loop.wait_for(10s), std::future_status::ready);
}

// Each signal is examined once: only a subagent's current turn on the current connection and account gives a
// callback, a stopped subagent's signal cancels what it reported, and a root's interrupted turn cancels its own.
TEST_F(CallbackLoop, TheScanRecordsOnlyCurrentTurnsAndCancelsWhatIsNoLongerWanted)
{
    start();
    std::string const root = "root-1";
    add_root(root, "chat-1", "working");
    add_root("root-2", "chat-2", "working");
    for (char const* child : {"c-epoch", "c-done", "c-fail", "c-appr", "c-msg", "c-gen", "c-stop"})
        adopt(child, root, "t1");
    adopt("c-old", root, "t2");
    adopt("c-r2", "root-2", "t0");
    pend("c-stop", "t0", "completion", 1);
    pend("c-r2", "t0", "completion", 2);
    request_stop("c-stop");
    harness->events().raise_next_id(100);

    Json const completed{{"status", "completed"}};
    signal("turn/completed", "c-epoch", "t1", completed);
    harness->accounts().note_account_changed();  // the account changed after that signal
    signal("turn/completed", "c-done", "t1", completed);
    signal("turn/completed", "c-fail", "t1", Json{{"status", "failed"}});
    signal("policy/approvalDeclined", "c-appr", "t1", Json{{"type", "policyBoundary"}, {"status", "declined"}});
    signal("item/completed", "c-msg", "t1",
           Json{{"type", "collabToolCall"},
                {"result", {{"native_kind", "interacted"}}},
                {"receiver_thread_ids", Json::array({root})}});
    signal("turn/completed", "c-old", "t1", completed);  // the subagent is on t2 by now
    signal("turn/completed", "c-gen", "t1", completed, engine_state::ConnectionId::fresh());
    signal("turn/completed", "c-stop", "t1", completed);
    auto const last = signal("turn/completed", "root-2", "rt-9", Json{{"status", "interrupted"}});
    ASSERT_EQ(signal_count(), 9u);

    std::string const expected = R"([{"row":"c-stop/t0/completion","state":"cancelled","turn":null},)"
                                 R"({"row":"c-r2/t0/completion","state":"cancelled","turn":null},)"
                                 R"({"row":"c-done/t1/completion","state":"pending","turn":null},)"
                                 R"({"row":"c-fail/t1/failure","state":"pending","turn":null},)"
                                 R"({"row":"c-appr/t1/approval","state":"pending","turn":null},)"
                                 R"({"row":"c-msg/t1/message","state":"pending","turn":null}])";
    ZOLK_ASSERT_OK(pass());
    EXPECT_EQ(callback_states(), expected);
    EXPECT_EQ(cursor(), last);
    EXPECT_EQ(signal_count(), 0u);

    // The same signal again is passed over; a new one of the same turn and kind names the same callback.
    signal("turn/completed", "c-done", "t1", completed);
    ZOLK_ASSERT_OK(pass());
    EXPECT_EQ(callback_states(), expected);
    EXPECT_TRUE(sent("turn/start").empty());
}

// One batch per pass, of one root, at most 16 rows, oldest first; rows of another account, of a root without a chat
// and of a child no longer filed under its root are settled on the way.
TEST_F(CallbackLoop, APassDeliversOneBatchOfOneRootAndTheNextRootWaits)
{
    answer_turns("root-r", "r-turn-1");
    answer_turns("root-s", "s-turn-1");
    start();
    add_root("root-r", "chat-r");
    add_root("root-s", "chat-s");
    add_root("root-y", "chat-y");
    add_thread("root-x", "root-x");  // no chat
    adopt("x-kid", "root-x", "m0");
    adopt("y-kid", "root-y", "m0");
    adopt("r-kid", "root-r", "m0");
    adopt("s-kid", "root-s", "m0");
    pend("x-kid", "m0", "message", 1);
    pend("y-kid", "m0", "message", 2);
    pend("r-kid", "m0", "message", 3, "a0");
    for (int i = 1; i <= 17; ++i)
        pend("r-kid", "m" + std::to_string(i), "message", 3 + i);
    pend("s-kid", "m1", "message", 21);
    request_stop("y-kid");
    std::vector<SubagentCallback> first_batch;
    for (auto const& row : pending())
        if (row.root == "root-r" && row.account == testing::kAccount && first_batch.size() < 16)
            first_batch.push_back(row);

    ZOLK_ASSERT_OK(pass());
    auto const states = Json::parse(rows("SELECT child_turn,root,state,turn FROM zolk_subagent_callbacks ORDER BY event_id"));
    EXPECT_EQ(states[0], (Json{{"child_turn", "m0"}, {"root", "root-x"}, {"state", "cancelled"}, {"turn", nullptr}}));
    EXPECT_EQ(states[1], (Json{{"child_turn", "m0"}, {"root", "root-y"}, {"state", "cancelled"}, {"turn", nullptr}}));
    EXPECT_EQ(states[2]["state"], "account_changed");
    for (int i = 3; i <= 18; ++i)
        EXPECT_EQ(states[i]["turn"], "r-turn-1") << i;
    EXPECT_EQ(states[19]["state"], "pending");
    EXPECT_EQ(states[20]["state"], "pending");
    auto starts = sent("turn/start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["threadId"], "root-r");
    Json receipts = Json::array();
    for (auto const& row : first_batch)
        receipts.push_back(subagent_callbacks::subagent_callback_json(row));
    auto const notice = starts[0]["additionalContext"]["zolk_native_subagent_callback"]["value"].get<std::string>();
    EXPECT_NE(notice.find("Native event receipts: " + compact_json(receipts) + ". Integrate"), std::string::npos);

    // Root R now runs its callback turn; the next pass serves S, and R's last row waits for R.
    ZOLK_ASSERT_OK(pass());
    starts = sent("turn/start");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1]["threadId"], "root-s");
    EXPECT_EQ(rows("SELECT child_turn,root FROM zolk_subagent_callbacks WHERE state='pending'"),
              R"([{"child_turn":"m17","root":"root-r"}])");
}

// A root whose chat is busy, whose project the person paused or that has an open operation keeps its callbacks
// pending, and takes them in the first pass after it is free.
TEST_F(CallbackLoop, ABusyRootKeepsItsCallbacksUntilItIsFree)
{
    struct Case {
        std::string root;
        std::function<void()> free;
    };
    add_project("p-paused", true);
    std::vector<Case> const cases = {
        {"root-working", [&] { exec("UPDATE desktop_chats SET state='ready' WHERE thread_id='root-working'"); }},
        {"root-paused", [&] { exec("UPDATE projects SET paused_by_human=0 WHERE id='p-paused'"); }},
        {"root-open", [&] { harness->operations().lock()->operations.at("open-op").state = TurnState::completed; }},
    };
    for (auto const& c : cases)
        answer_turns(c.root, "turn-of-" + c.root);
    start();
    add_root("root-working", "chat-working", "working");
    add_root("root-paused", "chat-paused", "ready", std::string("p-paused"));
    add_root("root-open", "chat-open");
    add_operation({.key = "open-op", .thread_id = "root-open", .fingerprint = "f", .turn_id = "t-9",
                   .state = TurnState::in_progress});
    std::int64_t event = 0;
    for (auto const& c : cases) {
        adopt("kid-of-" + c.root, c.root, "t1");
        pend("kid-of-" + c.root, "t1", "message", ++event);
    }

    ZOLK_ASSERT_OK(pass());
    EXPECT_TRUE(sent("turn/start").empty());
    EXPECT_EQ(pending().size(), 3u);

    std::size_t delivered = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.root);
        c.free();
        ZOLK_ASSERT_OK(pass());
        auto const starts = sent("turn/start");
        ASSERT_EQ(starts.size(), ++delivered);
        EXPECT_EQ(starts.back()["threadId"], c.root);
        EXPECT_EQ(rows("SELECT state,turn FROM zolk_subagent_callbacks WHERE root=?1", c.root),
                  R"([{"state":"delivered","turn":"turn-of-)" + c.root + R"("}])");
    }
}

// A batch left claimed by an unfinished delivery is settled by the next pass from what the harness recorded.
TEST_F(CallbackLoop, LeftoverClaimsAreSettledFromTheHarnessRecord)
{
    start();
    add_root("root-1", "chat-1", "working");
    add_thread("root-2", "root-2");
    adopt("kid", "root-1", "t1");
    add_operation({.key = "op-a", .thread_id = "root-1", .fingerprint = "f", .turn_id = "rt-a",
                   .state = TurnState::completed});
    add_operation({.key = "op-c", .thread_id = "root-2", .fingerprint = "f", .turn_id = "rt-c",
                   .state = TurnState::completed});
    add_operation({.key = "op-d", .thread_id = "root-1", .fingerprint = "f", .state = TurnState::uncertain});
    std::int64_t event = 0;
    for (char const* operation : {"op-a", "op-b", "op-c", "op-d"}) {
        pend("kid", std::string("for-") + operation, "message", ++event);
        std::vector<std::string> const ids{pending().back().id};
        ZOLK_ASSERT_OK(subagent_callbacks::claim_subagent_callbacks(store(), ids, operation));
    }

    ZOLK_ASSERT_OK(pass());
    EXPECT_EQ(callback_states(), R"([{"row":"kid/for-op-a/message","state":"delivered","turn":"rt-a"},)"
                                 R"({"row":"kid/for-op-b/message","state":"uncertain","turn":null},)"
                                 R"({"row":"kid/for-op-c/message","state":"uncertain","turn":null},)"
                                 R"({"row":"kid/for-op-d/message","state":"uncertain","turn":null}])");
}

// Without the sync lock in time, during an update, or with an engine that would refuse every send, a pass does
// nothing at all: no sync, no scan, no write.
TEST_F(CallbackLoop, APassThatCannotRunDoesNothing)
{
    start();
    add_root("root-1", "chat-1");
    adopt("kid", "root-1", "t1");
    signal("turn/completed", "kid", "t1", Json{{"status", "completed"}});

    struct Case {
        char const* name;
        std::function<void()> arrange;
        std::function<void()> undo;
    };
    std::optional<async::AsyncMutex::Guard> held;
    Case const cases[] = {
        {"sync lock held elsewhere", [&] { held = service->sync_lock.try_lock(); }, [&] { held.reset(); }},
        {"update under way", [&] { *service->gate.applying.lock() = true; },
         [&] { *service->gate.applying.lock() = false; }},
        {"signed out", [&] { harness->operations().lock()->signed_in = false; },
         [&] { harness->operations().lock()->signed_in = true; }},
        {"policy not confirmed", [&] { harness->operations().lock()->policy_verified = false; },
         [&] { harness->operations().lock()->policy_verified = true; }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        ZOLK_ASSERT_OK(pass());
        c.undo();
        EXPECT_EQ(service->syncs.load(), 0);
        EXPECT_EQ(cursor(), 0);
        EXPECT_EQ(signal_count(), 1u);
    }
    EXPECT_EQ(callback_states(), "[]");

    ZOLK_ASSERT_OK(pass());
    EXPECT_EQ(service->syncs.load(), 1);
    EXPECT_EQ(signal_count(), 0u);
}

// Events that pile up while a pass runs (more than the feed holds, so the loop is also told it lagged) wake exactly
// one more pass; the loop ends when its feed closes.
TEST_F(CallbackLoop, APileOfEventsWakesOnePassAndAClosedFeedEndsTheLoop)
{
    start();
    service->lock_wait = std::chrono::milliseconds(20'000);
    auto held = service->sync_lock.try_lock();
    ASSERT_TRUE(held);
    auto loop = spawn_loop(harness->events().subscribe(), std::chrono::hours(1));
    // The first tick comes at once: that pass now waits for the sync lock.
    ASSERT_TRUE(eventually([&] { return service->sync_lock.waiter_count() == 1; }));
    for (int i = 0; i < 3'000; ++i)
        (void)harness::record_harness_event(*harness, {.method = "zolk/test", .thread_id = "t", .data = Json::object()});
    held.reset();

    ASSERT_TRUE(eventually([&] { return service->syncs.load() == 2; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(service->syncs.load(), 2);

    std::optional<async::Broadcast<Json>> own_feed(std::in_place, 4);
    auto closing = spawn_loop(own_feed->subscribe(), std::chrono::hours(1));
    ASSERT_TRUE(eventually([&] { return service->syncs.load() == 3; }));  // its first tick
    own_feed.reset();
    EXPECT_EQ(closing.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(service->syncs.load(), 3);

    service.reset();
    (void)harness::record_harness_event(*harness, {.method = "zolk/test", .thread_id = "t", .data = Json::object()});
    EXPECT_EQ(loop.wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace zolk::subagent_callbacks_service
