// The main window on a real display: these tests run under the desktop's Xvfb test (which starts this executable
// with a filter for them on its virtual display) and are skipped where no display is named.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <thread>

#include <glib.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "desktop/desktop_shell.hpp"
#include "desktop/desktop_window_host.hpp"
#include "desktop/interface_zoom.hpp"
#include "desktop/main_window.hpp"
#include "desktop/main_window_rules.hpp"
#include "support/result_assertions.hpp"
#include "service/service_fixture.hpp"
#include "desktop/exit_rules.hpp"

namespace zolk::desktop {
namespace {

// A loopback port that was free a moment ago (bound, read and released).
std::uint16_t unused_port()
{
    int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The fixture carries a data folder and can open a real service over it (with the fake engine, never started).
class MainWindowOnDisplay : public service::testing::ServiceFixture {
protected:
    void SetUp() override
    {
        char const* display = std::getenv("DISPLAY");
        if (display == nullptr || display[0] == '\0' || gtk_init_check(nullptr, nullptr) == FALSE)
            GTEST_SKIP() << "no display";
        reset_current_interface_zoom_for_testing();
        g_main_context_acquire(g_main_context_default());
        shell = std::make_shared<DesktopShell>(ShellOptions{.version_text = "0.4.44",
                                                            .bundle_identifier = "com.velmorant.zolk",
                                                            .home = dir.path(),
                                                            .end_application = {}});
        shell->set_zoom_store(WindowZoomStore::load(zoom_file_path(dir.path())));
        // Nothing listens on this port: the page fails to load, which changes nothing for the window itself.
        auto window = ZOLK_ASSERT_OK(MainWindow::build(MainWindowOptions{
            .address = main_window_address(port),
            .title = main_window_title("0.4.44"),
            .port = port,
            .placement = main_window_placement(std::nullopt),
            .data_folder = dir / "ui-profile",
            .on_new_window_request = [this](std::string const& address) { new_windows.push_back(address); },
            .on_event = [this](std::string const& event, std::string const& detail) {
                events.push_back(event);
                details.push_back(detail);
            }}));
        shell->set_main_window(std::move(window));
        host = std::make_shared<DesktopWindowHost>(shell);
        acquired = true;
    }

    void TearDown() override
    {
        if (!acquired)
            return;
        host.reset();
        shell->close_main_window();
        shell.reset();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_main_context_release(g_main_context_default());
        reset_current_interface_zoom_for_testing();
    }

    // Runs `work` on a thread of its own, as the core's blocking workers call the host, while this (main) thread
    // runs the window's event loop.
    template <class F>
    auto off_main_thread(F work)
    {
        auto pending = std::async(std::launch::async, std::move(work));
        while (pending.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            g_main_context_iteration(nullptr, FALSE);
        return pending.get();
    }

    // Lets the window system catch up with requests already made.
    void settle()
    {
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until)
            g_main_context_iteration(nullptr, FALSE);
    }

    std::shared_ptr<DesktopShell> shell;
    std::shared_ptr<DesktopWindowHost> host;
    bool acquired = false;
    std::vector<std::string> events;  // what the window reported, on this thread
    std::vector<std::string> details;
    std::vector<std::string> new_windows;
    std::uint16_t port = unused_port();
};

TEST_F(MainWindowOnDisplay, AnswersItsStateWithoutAFrameAtLeastItsMinimumSize)
{
    settle();
    auto const state = ZOLK_ASSERT_OK(off_main_thread([this] { return host->window_state(); }));
    EXPECT_EQ(state["available"], true);
    EXPECT_EQ(state["decorated"], false);
    EXPECT_EQ(state["minimized"], false);
    EXPECT_EQ(state["version"], "0.4.44");
    EXPECT_EQ(state["zoom"], 1.0);
    EXPECT_GE(state["width"].get<double>(), kMinimumWindowWidth);
    EXPECT_GE(state["height"].get<double>(), kMinimumWindowHeight);
    EXPECT_EQ(state["default_browser"]["name"], "Zolk");
}

TEST_F(MainWindowOnDisplay, AppliesAndStoresTheInterfaceZoom)
{
    auto const state = ZOLK_ASSERT_OK(off_main_thread([this] { return host->set_interface_zoom(1.2504); }));
    EXPECT_EQ(state["zoom"], 1.25);
    EXPECT_EQ(current_interface_zoom(), 1.25);
    EXPECT_EQ(WindowZoomStore::load(zoom_file_path(dir.path()))->window_zoom("zolk"), 1.25);
    auto const stepped = ZOLK_ASSERT_OK(off_main_thread([this] { return host->window_action("zoom_in"); }));
    EXPECT_EQ(stepped["zoom"], 1.5);
    EXPECT_TRUE(zolk::testing::is_error(off_main_thread([this] { return host->set_interface_zoom(1.33); }),
                                        "invalid_zoom", 400, "Ese tamaño de la interfaz no existe."));
    EXPECT_EQ(current_interface_zoom(), 1.5);
}

TEST_F(MainWindowOnDisplay, CloseHidesTheWindowAndShowBringsItBack)
{
    settle();
    auto const closed = ZOLK_ASSERT_OK(off_main_thread([this] { return host->window_action("close"); }));
    EXPECT_EQ(closed, (Json{{"close_requested", true}, {"hidden", true}}));
    EXPECT_FALSE(shell->main_window()->visible());
    shell->show_main_window();
    EXPECT_TRUE(shell->main_window()->visible());
}

TEST_F(MainWindowOnDisplay, ALaterStartsShowRequestBringsTheHiddenWindowBack)
{
    EXPECT_FALSE(off_main_thread([this] { return shell->answer_hand_over("zolk:show"); }));
    shell->set_service(ZOLK_ASSERT_OK(open()));
    shell->hide_main_window();
    settle();
    ASSERT_FALSE(shell->main_window()->visible());
    EXPECT_TRUE(off_main_thread([this] { return shell->answer_hand_over("zolk:show"); }));
    settle();
    EXPECT_TRUE(shell->main_window()->visible());
    // The built-in browser that would open a link is not part of the program yet: the link is refused.
    EXPECT_FALSE(off_main_thread([this] { return shell->answer_hand_over("https://example.com/"); }));
    set_app_exiting();
    EXPECT_FALSE(off_main_thread([this] { return shell->answer_hand_over("zolk:show"); }));
    reset_app_exiting_for_testing();
    shell->set_service(nullptr);
}

TEST_F(MainWindowOnDisplay, AnswersTheActionsItKnowsAndRefusesTheRest)
{
    EXPECT_TRUE(off_main_thread([this] { return host->window_action("toggle_maximize"); }).has_value());
    EXPECT_TRUE(off_main_thread([this] { return host->window_action("reload_interface"); }).has_value());
    EXPECT_TRUE(zolk::testing::is_error(off_main_thread([this] { return host->window_action("Zoom_in"); }),
                                        "invalid_window_action", 400, "Control de ventana desconocido."));
    EXPECT_TRUE(zolk::testing::is_error_code(off_main_thread([this] { return host->window_action("restart"); }),
                                             "not_available"));
}

TEST_F(MainWindowOnDisplay, ReportsAFailedPageLoadAndNoLoadedPage)
{
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::ranges::find(events, "window.load_failed") == events.end() && std::chrono::steady_clock::now() < until)
        g_main_context_iteration(nullptr, FALSE);
    settle();
    EXPECT_NE(std::ranges::find(events, "window.load_failed"), events.end());
    EXPECT_EQ(std::ranges::find(events, "window.loaded"), events.end()) << ::testing::PrintToString(details);
}

TEST_F(MainWindowOnDisplay, RefusesNavigationsAwayFromTheLocalServerAndWindowsOpenedByScript)
{
    auto const wait_for = [this](auto done) {
        auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < until)
            g_main_context_iteration(nullptr, FALSE);
    };
    wait_for([this] { return std::ranges::find(events, "window.load_failed") != events.end(); });
    shell->main_window()->evaluate("window.location.href = 'http://localhost:" + std::to_string(port) + "/';");
    wait_for([this] { return std::ranges::find(events, "window.navigation_refused") != events.end(); });
    auto const refused = std::ranges::find(events, "window.navigation_refused");
    ASSERT_NE(refused, events.end());
    EXPECT_EQ(details[static_cast<std::size_t>(refused - events.begin())],
              "http://localhost:" + std::to_string(port) + "/");

    // A script may not open a window at all without the person's click.
    shell->main_window()->evaluate("window.open('https://auth.openai.com/codex/device', '_blank');");
    settle();
    EXPECT_TRUE(new_windows.empty());
}

TEST_F(MainWindowOnDisplay, CapturesTheWindowAsTheScreenShowsIt)
{
    settle();
    auto const image = ZOLK_ASSERT_OK(off_main_thread([this] { return host->capture_main_window(); }));
    ASSERT_GT(image.width, 0U);
    ASSERT_GT(image.height, 0U);
    ASSERT_EQ(image.pixels.size(), std::size_t{image.width} * image.height * 4);
    for (std::size_t i = 3; i < image.pixels.size(); i += 4)
        ASSERT_EQ(image.pixels[i], 255);
}

}  // namespace
}  // namespace zolk::desktop
