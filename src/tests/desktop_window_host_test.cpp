#include <fstream>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>

#include "desktop/desktop_shell.hpp"
#include "desktop/desktop_window_host.hpp"
#include "desktop/interface_zoom.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::desktop {
namespace {

// A window host over a shell that has no main window (as in a process without a display), with the main loop run
// by a thread of the test so that window requests are answered at once.
class WindowHostWithoutWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_current_interface_zoom_for_testing();
        shell = std::make_shared<DesktopShell>(ShellOptions{.version_text = "0.4.44",
                                                            .bundle_identifier = "com.velmorant.zolk",
                                                            .home = dir.path(),
                                                            .end_application = {}});
        host = std::make_shared<DesktopWindowHost>(shell);
        loop = g_main_loop_new(nullptr, FALSE);
        loop_thread = std::thread([this] { g_main_loop_run(loop); });
        while (!g_main_loop_is_running(loop))
            std::this_thread::yield();
    }

    void TearDown() override
    {
        g_main_loop_quit(loop);
        loop_thread.join();
        g_main_loop_unref(loop);
        reset_current_interface_zoom_for_testing();
    }

    zolk::testing::TempDir dir;
    std::shared_ptr<DesktopShell> shell;
    std::shared_ptr<DesktopWindowHost> host;
    GMainLoop* loop = nullptr;
    std::thread loop_thread;
};

TEST_F(WindowHostWithoutWindow, AnswersWindowUnavailableForTheWindowsStateAndActions)
{
    auto const unavailable = [](auto const& result) {
        return zolk::testing::is_error(result, "window_unavailable", 409,
                                       "La ventana de Zolk no confirmó esta acción.");
    };
    EXPECT_TRUE(unavailable(host->window_state()));
    for (std::string_view action : {"zoom_in", "minimize", "quit", "close", "no_such_action", "restart"})
        EXPECT_TRUE(unavailable(host->window_action(action))) << action;
}

TEST_F(WindowHostWithoutWindow, RefusesZoomWithoutItsStoreAndKeepsInvalidFactorsOut)
{
    EXPECT_TRUE(zolk::testing::is_error(host->set_interface_zoom(1.25), "window_unavailable", 409,
                                        "No se pudo aplicar esta acción. El trabajo guardado se conserva."));
    shell->set_zoom_store(WindowZoomStore::load(zoom_file_path(dir.path())));
    EXPECT_TRUE(zolk::testing::is_error(host->set_interface_zoom(1.33), "invalid_zoom", 400,
                                        "Ese tamaño de la interfaz no existe."));
    EXPECT_EQ(shell->zoom_store()->window_zoom("zolk"), 1.0);
    // The step is stored even though no window is there to show it; the answer is the missing window.
    EXPECT_TRUE(zolk::testing::is_error_code(host->set_interface_zoom(1.2504), "window_unavailable"));
    EXPECT_EQ(shell->zoom_store()->window_zoom("zolk"), 1.25);
    EXPECT_EQ(current_interface_zoom(), 1.0);
}

TEST_F(WindowHostWithoutWindow, CannotCaptureAMissingWindow)
{
    EXPECT_TRUE(zolk::testing::is_error(host->capture_main_window(), "capture_unavailable", 409,
                                        "No se pudo aplicar esta acción. El trabajo guardado se conserva."));
}

TEST_F(WindowHostWithoutWindow, OpensNoBrowserPageItCannotCheck)
{
    EXPECT_TRUE(zolk::testing::is_error_code(host->open_in_default_browser("https://example.com/"), "not_available"));
    EXPECT_TRUE(zolk::testing::is_error_code(host->begin_engine_login("login-1"), "window_unavailable"));
}

TEST(DefaultBrowserStatus, ReadsTheDesktopEntryAndTheDefaultHandlers)
{
    zolk::testing::TempDir dir;
    auto const data = dir / "data";
    auto const config = dir / "config";
    std::filesystem::create_directories(data / "applications");
    std::filesystem::create_directories(config);
    g_setenv("XDG_DATA_HOME", data.c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", config.c_str(), TRUE);
    EXPECT_EQ(default_browser_status("com.velmorant.zolk"),
              (Json{{"is_default", false}, {"name", "Zolk"}, {"registered", false}}));
    std::ofstream(data / "applications" / "com.velmorant.zolk.desktop") << "[Desktop Entry]\n";
    std::ofstream(config / "mimeapps.list") << "[Default Applications]\n"
                                               "x-scheme-handler/https=com.velmorant.zolk.desktop\n"
                                               "x-scheme-handler/http=firefox.desktop;com.velmorant.zolk.desktop\n";
    EXPECT_EQ(default_browser_status("com.velmorant.zolk"),
              (Json{{"is_default", false}, {"name", "Zolk"}, {"registered", true}}));
    std::ofstream(config / "mimeapps.list") << "[Added Associations]\nx-scheme-handler/http=firefox.desktop\n"
                                               "[Default Applications]\n"
                                               "x-scheme-handler/https=com.velmorant.zolk.desktop\n"
                                               "x-scheme-handler/http=com.velmorant.zolk.desktop;\n";
    EXPECT_EQ(default_browser_status("com.velmorant.zolk"),
              (Json{{"is_default", true}, {"name", "Zolk"}, {"registered", true}}));
    EXPECT_EQ(default_browser_status("com.velmorant.zolk.qa")["name"], "Zolk QA");
    g_unsetenv("XDG_DATA_HOME");
    g_unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace zolk::desktop
