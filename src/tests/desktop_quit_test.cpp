// A request to quit, made through the shell's quit request as the tray, the signals and the interface's quit action
// make it, with the exit behind it as the running program wires it: over a real service whose engine (the fake
// engine, a real child process) runs a turn that the person then stops.
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "async/async_mutex.hpp"
#include "async/one_shot.hpp"
#include "desktop/desktop_shell.hpp"
#include "desktop/exit_request.hpp"
#include "desktop/exit_rules.hpp"
#include "foundation/uuid.hpp"
#include "harness/turns/turn_state.hpp"
#include "server/server_slots.hpp"
#include "service/dispatch/action_dispatcher.hpp"
#include "service/engine/busy_reason.hpp"
#include "service/send/fast_send.hpp"
#include "service/send_path_fixture.hpp"

namespace zolk::desktop {
namespace {

namespace step = zolk::testing::fake_step;
using namespace std::chrono_literals;

constexpr char const* kChat = "chat-1";
constexpr char const* kThread = "thread-1";

// The engine's thread as "thread/read" answers it, with the turn u1 in `status`.
Json thread_with_turn(std::string const& status)
{
    Json turn = {{"id", "u1"}, {"status", status}, {"items", Json::array()}};
    return Json{{"thread", {{"id", kThread}, {"turns", Json::array({turn})}}}};
}

class DesktopQuit : public service::testing::SendPathFixture {
protected:
    void SetUp() override
    {
        SendPathFixture::SetUp();
        reset_app_exiting_for_testing();
        // The local server's stop signal waits in its slot, as the set-up leaves it.
        auto [sender, receiver] = async::OneShot<server::StopServer>::create();
        server::ServerStopSlot::put(std::move(sender));
        server_stop.emplace(std::move(receiver));
        shell = std::make_shared<DesktopShell>(
            ShellOptions{.version_text = "0.4.44",
                         .bundle_identifier = "com.velmorant.zolk",
                         .home = dir.path(),
                         .end_application =
                             [this] {
                                 ++exits_asked;
                                 (void)answer_exit_request(service.get(), exited, steps());
                             }});
        shell->set_service(service);
    }

    void TearDown() override
    {
        (void)server::ServerStopSlot::take();
        reset_app_exiting_for_testing();
        SendPathFixture::TearDown();
    }

    // The exit's steps as the program has them, with the loop's end counted instead.
    ExitSteps steps()
    {
        return ExitSteps{.stop_engine =
                             [this] {
                                 ++engine_stops;
                                 run(harness::stop_engine(*harness));
                             },
                         .close_windows =
                             [this] {
                                 shell->close_main_window();
                                 shell->drop_tray();
                             },
                         .end_loop = [this] { ++loop_ends; },
                         .log = [this](std::string_view event, std::string_view level,
                                       Json fields) { shell->log(event, level, std::move(fields)); }};
    }

    // Whether the local server's stop signal arrived within `wait`.
    bool server_told_to_stop(std::chrono::milliseconds wait)
    {
        auto const received = run(server_stop->receive_for(wait));
        return received.index() == 0;
    }

    std::shared_ptr<DesktopShell> shell;
    std::optional<server::StopReceiver> server_stop;
    // The daily log's lines of the desktop with this event.
    std::vector<Json> desktop_lines(std::string_view event)
    {
        std::vector<Json> found;
        std::istringstream lines(debug_log_text());
        for (std::string line; std::getline(lines, line);) {
            auto parsed = Json::parse(line, nullptr, false);
            if (parsed.is_object() && parsed.value("source", "") == "desktop" && parsed.value("event", "") == event)
                found.push_back(std::move(parsed));
        }
        return found;
    }

    bool exited = false;
    int exits_asked = 0;  // the shell's quit requests it let through to the run event
    int engine_stops = 0;
    int loop_ends = 0;
};

TEST_F(DesktopQuit, IsRefusedWhileATurnRunsAndTheSameRequestEndsTheProgramOnceTheTurnIsStopped)
{
    Json const interrupted = {{"threadId", kThread}, {"turn", {{"id", "u1"}, {"status", "interrupted"}}}};
    scenario.on("turn/start", {step::reply(service::testing::turn_answer("u1"))})
        .on("turn/interrupt", {step::reply(Json::object()), step::notify("turn/completed", interrupted)})
        .on("thread/read", {step::reply(thread_with_turn("interrupted"))});
    start_engine();
    add_chat(kChat, kThread);
    add_thread(kThread);
    std::string const operation = new_uuid_v4();
    ZOLK_ASSERT_OK(run(service::send_and_start(*service, "/api/v2/chats/chat-1/send", kChat, body("Hola", operation))));
    ASSERT_TRUE(eventually([&] { return action(operation).value("status", "") == "running"; }));
    auto const launches = scenario.launch_reports();
    ASSERT_EQ(launches.size(), 1u);
    auto const engine_pid = static_cast<pid_t>(launches[0].at("pid").get<std::int64_t>());

    // Asked while the turn runs, by the shell and by the run event behind it: refused, and nothing of the exit runs.
    EXPECT_EQ(harness::engine_busy_reason(*harness), harness::EngineBusyReason::active_turn);
    shell->request_quit();
    EXPECT_EQ(exits_asked, 0);
    EXPECT_FALSE(answer_exit_request(service.get(), exited, steps()));
    EXPECT_FALSE(app_exiting());
    EXPECT_FALSE(exited);
    EXPECT_EQ(engine_stops, 0);
    EXPECT_EQ(loop_ends, 0);
    EXPECT_FALSE(server_told_to_stop(50ms));
    EXPECT_EQ(::kill(engine_pid, 0), 0) << "the engine keeps running";
    auto const refusals = desktop_lines("exit.refused");
    ASSERT_EQ(refusals.size(), 2u) << debug_log_text();
    for (auto const& refusal : refusals) {
        EXPECT_EQ(refusal.value("reason", ""), "busy");
        EXPECT_EQ(refusal.value("busy", ""), "active_turn");
    }
    EXPECT_TRUE(desktop_lines("app.exit").empty());

    // The person stops the turn; once the engine reports it interrupted, nothing holds the program any more.
    Json const stop = {{"operation_id", operation}, {"turn_id", "u1"}};
    service::ServiceRequest const stop_request{
        .path = "/api/v2/chats/chat-1/interrupt", .body = stop, .caller = service::CallerKind::person};
    ZOLK_ASSERT_OK(run(service::dispatch_chat_method(*service, *service->route_lock(), stop_request)));
    ASSERT_TRUE(eventually([&] { return !service::busy_reason(*service).has_value(); }))
        << service::busy_reason(*service).value_or("");

    // The same request now ends the program: the exiting flag, the server's stop signal, the engine's end, the loop.
    shell->request_quit();
    EXPECT_EQ(exits_asked, 1);
    EXPECT_TRUE(app_exiting());
    EXPECT_TRUE(exited);
    EXPECT_EQ(engine_stops, 1);
    EXPECT_EQ(loop_ends, 1);
    EXPECT_TRUE(server_told_to_stop(0ms));
    EXPECT_FALSE(server::ServerStopSlot::take().has_value());
    EXPECT_TRUE(eventually([&] { return ::kill(engine_pid, 0) == -1 && errno == ESRCH; })) << "the engine ended";
    EXPECT_EQ(desktop_lines("app.exit").size(), 1u);
    EXPECT_EQ(desktop_lines("exit.refused").size(), 2u);
}

}  // namespace
}  // namespace zolk::desktop
