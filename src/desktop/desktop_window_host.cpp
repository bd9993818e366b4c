#include "desktop/desktop_window_host.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "desktop/desktop_errors.hpp"
#include "desktop/desktop_shell.hpp"
#include "desktop/main_thread.hpp"
#include "harness/accounts/engine_login.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
#include "service/service.hpp"
#include "single_instance/edition_identity.hpp"
#include "update/update_errors.hpp"
#include "update/update_gate.hpp"
#include "window_host/window_host_errors.hpp"

namespace zolk::desktop {

namespace {

constexpr std::chrono::milliseconds kWindowAnswerWait{5'000};

std::filesystem::path xdg_folder(char const* variable, std::string_view fallback_under_home)
{
    if (char const* value = std::getenv(variable); value != nullptr && value[0] == '/')
        return value;
    char const* home = std::getenv("HOME");
    return std::filesystem::path(home == nullptr ? "/" : home) / fallback_under_home;
}

// The desktop entry that `[Default Applications]` of mimeapps.list names first for `scheme`, if any.
std::optional<std::string> default_handler(std::string_view scheme)
{
    std::ifstream in(xdg_folder("XDG_CONFIG_HOME", ".config") / "mimeapps.list");
    std::string line;
    bool in_defaults = false;
    std::string const key = "x-scheme-handler/" + std::string(scheme) + "=";
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            in_defaults = line.starts_with("[Default Applications]");
            continue;
        }
        if (in_defaults && line.starts_with(key)) {
            std::string value = line.substr(key.size());
            return value.substr(0, value.find(';'));
        }
    }
    return std::nullopt;
}

// Runs `work` on the main thread with the main window; none when there is no window or it did not answer.
template <class T, class F>
std::optional<T> ask_main_window(std::shared_ptr<DesktopShell> const& shell, F work)
{
    auto answer = std::make_shared<std::optional<T>>();
    bool const done = run_on_main_thread(
        [shell, answer, work] {
            if (MainWindow* window = shell->main_window())
                *answer = work(*window);
        },
        kWindowAnswerWait);
    if (!done)
        return std::nullopt;
    return *answer;
}

}  // namespace

Json default_browser_status(std::string_view bundle_identifier)
{
    auto const edition = edition_identity(bundle_identifier);
    std::string const entry = std::string(bundle_identifier) + ".desktop";
    std::error_code ignored;
    bool const registered =
        std::filesystem::is_regular_file(xdg_folder("XDG_DATA_HOME", ".local/share") / "applications" / entry, ignored);
    bool const is_default = default_handler("https") == entry && default_handler("http") == entry;
    return Json{{"is_default", is_default}, {"name", edition.display_name}, {"registered", registered}};
}

DesktopWindowHost::DesktopWindowHost(std::shared_ptr<DesktopShell> shell) : m_shell(std::move(shell)) {}

Result<Json> DesktopWindowHost::window_state()
{
    auto const snapshot =
        ask_main_window<MainWindowSnapshot>(m_shell, [](MainWindow& window) { return window.snapshot(); });
    if (!snapshot)
        return std::unexpected(window_host::window_action_unconfirmed());
    return Json{{"available", true},
                {"decorated", snapshot->decorated},
                {"default_browser", default_browser_status(m_shell->bundle_identifier())},
                {"height", snapshot->height},
                {"maximized", snapshot->maximized},
                {"minimized", snapshot->minimized},
                {"version", m_shell->version_text()},
                {"width", snapshot->width},
                {"zoom", current_interface_zoom()}};
}

Result<Json> DesktopWindowHost::window_action(std::string_view action)
{
    if (!ask_main_window<bool>(m_shell, [](MainWindow&) { return true; }))
        return std::unexpected(window_host::window_action_unconfirmed());
    if (auto zoomed = m_shell->zoom_window_action(action)) {
        if (!*zoomed)
            return std::unexpected(zoomed->error());
        return window_state();
    }
    auto const on_window = [&](auto work) -> Result<void> {
        if (!ask_main_window<bool>(m_shell, [work](MainWindow& window) {
                work(window);
                return true;
            }))
            return std::unexpected(window_host::window_action_unconfirmed());
        return {};
    };
    if (action == "quit") {
        auto shell = m_shell;
        post_to_main_thread([shell] { shell->request_quit(); });
        return Json{{"quit_requested", true}};
    }
    if (action == "close") {
        ZOLK_TRY(on_window([](MainWindow& window) { window.hide(); }));
        return Json{{"close_requested", true}, {"hidden", true}};
    }
    if (action == "minimize" || action == "toggle_maximize" || action == "drag") {
        ZOLK_TRY(on_window([action = std::string(action)](MainWindow& window) {
            if (action == "minimize")
                window.minimize();
            else if (action == "toggle_maximize")
                window.toggle_maximize();
            else
                window.begin_drag();
        }));
        return window_state();
    }
    if (action == "reload_interface") {
        ZOLK_TRY(on_window([](MainWindow& window) { window.reload(); }));
        return Json{{"reloaded", true}};
    }
    bool const not_yet_built = action == "restart" || action == "close_update" || action == "default_browser" ||
                               action == "restore_previous" || action.starts_with("voice_hold:") ||
                               action.starts_with("voice_keys:") || action.starts_with("voice_duck:");
    if (not_yet_built)
        return std::unexpected(not_available());
    return std::unexpected(window_host::invalid_window_action("Control de ventana desconocido.", 400));
}

Result<Json> DesktopWindowHost::open_in_default_browser(std::string_view)
{
    if (auto const service = m_shell->service(); service && update::update_gate_applying(service->update_gate()))
        return std::unexpected(update::update_applying_generic());
    // The authorization links of integrations are checked by the integrations before anything opens; until that
    // check exists no link is opened.
    return std::unexpected(not_available());
}

Result<Json> DesktopWindowHost::begin_engine_login(std::string_view login_id)
{
    auto const service = m_shell->service();
    if (!service)
        return std::unexpected(window_host::no_window_host_error());
    if (update::update_gate_applying(service->update_gate()))
        return std::unexpected(update::update_applying_generic());
    ZOLK_TRY_ASSIGN(Json const pending, harness::pending_login_ceremony(*service->harness()));
    auto const id = pending.find("loginId");
    if (id == pending.end() || !id->is_string() || id->get<std::string>() != login_id)
        return std::unexpected(harness::stale_login());
    std::optional<std::string> address;
    for (char const* key : {"verificationUrl", "authUrl"}) {
        auto const found = pending.find(key);
        if (found != pending.end() && found->is_string()) {
            address = found->get<std::string>();
            break;
        }
    }
    if (!address)
        return std::unexpected(harness::invalid_auth_response());
    // The opening runs on a thread of its own, joined here, as the caller waits for its outcome.
    std::optional<Result<void>> opened;
    std::string const id_text(login_id);
    try {
        std::thread opener([&] { opened = harness::open_login_verification(*service->harness(), id_text, *address); });
        opener.join();
    } catch (...) {
        return std::unexpected(harness::default_browser_unavailable_generic());
    }
    if (!opened)
        return std::unexpected(harness::default_browser_unavailable_generic());
    if (!*opened)
        return std::unexpected(opened->error());
    return Json{{"connected", false}, {"login_id", id_text}, {"requested", true}};
}

Result<Json> DesktopWindowHost::set_interface_zoom(double zoom)
{
    ZOLK_TRY(m_shell->change_interface_zoom(zoom));
    return window_state();
}

Result<window_host::CapturedImage> DesktopWindowHost::capture_main_window()
{
    struct Outcome {
        bool minimized = false;
        std::optional<CapturedPixels> pixels;
    };
    auto outcome = ask_main_window<Outcome>(m_shell, [](MainWindow& window) {
        if (window.snapshot().minimized)
            return Outcome{true, std::nullopt};
        return Outcome{false, window.capture()};
    });
    if (!outcome)
        return std::unexpected(capture_unavailable());
    if (outcome->minimized)
        return std::unexpected(capture_minimized());
    if (!outcome->pixels)
        return std::unexpected(capture_unavailable());
    auto& pixels = *outcome->pixels;
    return window_host::CapturedImage{pixels.width, pixels.height, std::move(pixels.rgba)};
}

}  // namespace zolk::desktop
