#include "desktop/desktop_instance.hpp"

#include <csignal>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include "async/runtime.hpp"
#include "composition/service_start.hpp"
#include "desktop/application_context.hpp"
#include "entry/command_line.hpp"
#include "desktop/boot_phases.hpp"
#include "desktop/desktop_folders.hpp"
#include "desktop/desktop_shell.hpp"
#include "desktop/desktop_window_host.hpp"
#include "desktop/exit_request.hpp"
#include "desktop/exit_rules.hpp"
#include "desktop/main_thread.hpp"
#include "desktop/main_window_rules.hpp"
#include "foundation/boot_trace.hpp"
#include "foundation/state_file.hpp"
#include "harness/accounts/engine_login.hpp"
#include "harness/connection/engine_stop.hpp"
#include "harness/harness.hpp"
#include "harness/turns/turn_state.hpp"
#include "server/local_server.hpp"
#include "server/server_slots.hpp"
#include "service/service.hpp"
#include "service/startup_hooks.hpp"
#include "single_instance/instance_handover.hpp"
#include "update/update_gate.hpp"

namespace zolk::desktop {

namespace {

namespace asio = boost::asio;

constexpr std::string_view kMigrateSwitch = "--migrate-zolk-data";
constexpr std::chrono::seconds kServerStopWait{10};

// The boot phases reached so far, each with its time in milliseconds since the process started.
Json boot_phases_json()
{
    Json phases = Json::object();
    for (auto const& phase : boot_trace_phases())
        phases[phase.name] = phase.at_ms;
    return phases;
}

// Whether a display can be opened: one of DISPLAY or WAYLAND_DISPLAY is set and GTK can open it.
bool open_display()
{
    char const* x11 = std::getenv("DISPLAY");
    char const* wayland = std::getenv("WAYLAND_DISPLAY");
    bool const named = (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
    return named && gtk_init_check(nullptr, nullptr) != FALSE;
}

std::optional<MonitorArea> primary_monitor()
{
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr)
        return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr)
        return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    double const scale = gdk_monitor_get_scale_factor(monitor);
    // GDK reports logical pixels; the placement rule takes physical ones with their scale.
    return MonitorArea{area.x * scale, area.y * scale, area.width * scale, area.height * scale, scale};
}

// The whole desktop instance: built and torn down on the main thread.
class DesktopInstance {
public:
    DesktopInstance(DesktopLaunch launch, ApplicationContext context, std::unique_ptr<async::Runtime> runtime,
                    bool display)
        : m_launch(std::move(launch)), m_context(std::move(context)), m_runtime(std::move(runtime)),
          m_display(display)
    {
    }

    Result<void> setup();
    void run_loop();
    void finish();

    // The run events: a request to end, and the end itself.
    void on_exit_requested();
    // With the boot phases reached, so the log shows how far the start came.
    void log_setup_failure(CoreError const& error) const
    {
        log("setup.failed", "error",
            Json{{"code", error.code}, {"message", error.message}, {"phases", boot_phases_json()}});
    }

private:
    Result<void> host_setup();
    Result<void> start_core();
    Result<void> start_memory_and_tasks();
    Result<void> start_serving();
    Result<void> build_window();
    void say_no_display() const;
    // What the exit does with this instance's parts.
    ExitSteps exit_steps();
    // Waits on the runtime for the engine's stop (the only wait on the runtime at exit); later calls do nothing.
    void stop_engine_once();
    void log(std::string_view event, std::string_view level, Json fields = Json::object()) const
    {
        if (m_shell)
            m_shell->log(event, level, std::move(fields));
    }

    DesktopLaunch m_launch;
    ApplicationContext m_context;
    std::unique_ptr<async::Runtime> m_runtime;
    bool m_display;

    std::filesystem::path m_home;
    std::filesystem::path m_runtime_folder;
    engines::CodexRuntime m_engine;
    std::shared_ptr<DesktopShell> m_shell;
    std::shared_ptr<service::Service> m_service;
    std::shared_ptr<DesktopWindowHost> m_window_host;
    std::shared_ptr<server::Router> m_router;
    std::future<void> m_serving;
    std::unique_ptr<InstanceListener> m_listener;
    GMainLoop* m_loop = nullptr;
    bool m_exited = false;
    bool m_engine_stopped = false;
};

Result<void> DesktopInstance::host_setup()
{
    ZOLK_TRY_ASSIGN(m_home, data_root_folder());
    {
        std::error_code error;
        std::filesystem::create_directories(m_home, error);
        if (error)
            return std::unexpected(io_error());
    }
    ZOLK_TRY_ASSIGN(m_runtime_folder, executable_folder());
    m_shell = std::make_shared<DesktopShell>(ShellOptions{.version_text = m_context.version_text,
                                                          .bundle_identifier = m_context.identifier,
                                                          .home = m_home,
                                                          .end_application = [this] { on_exit_requested(); }});
    auto const arguments = process_arguments();
    if (has_switch(arguments, kMigrateSwitch)) {
        if (!switch_value(arguments, kMigrateSwitch))
            return std::unexpected(invalid_input("Missing explicit own Zolk source"));
        // The data migration from another installation is not part of this program yet: asked for explicitly, it
        // stops the start rather than going on as if it had run.
        return std::unexpected(not_available());
    }
    return {};
}

Result<void> DesktopInstance::start_core()
{
    auto const state = core_state_folder(m_home);
    ZOLK_TRY(create_private_dirs(state));
    ZOLK_TRY_ASSIGN(m_service, composition::start_service(composition::ServiceStartOptions{
                                   .root = m_home,
                                   .app_db_path = state / "app.sqlite3",
                                   .engine_program = m_engine.path,
                                   .engine_program_digest = m_engine.sha256,
                                   .executor = m_runtime->executor(),
                                   .blocking_executor = m_runtime->blocking_executor()}));
    service::set_installed_version(*m_service, m_context.version_text);
    return {};
}

Result<void> DesktopInstance::start_memory_and_tasks()
{
    // The service loops take the Node.js program that the browser runtime would carry; the system's stands in.
    std::filesystem::path node;
    if (gchar* found = g_find_program_in_path("node")) {
        node = found;
        g_free(found);
    }
    return service::start_service_loops(m_service, node);
}

Result<void> DesktopInstance::start_serving()
{
    m_shell->set_service(m_service);
    m_listener = InstanceListener::start(m_launch.edition, [shell = m_shell](std::string_view message) {
        return shell->answer_hand_over(message);
    });
    if (!m_listener)
        log("handover.listener_failed", "warn");
    if (m_display) {
        ZOLK_TRY_ASSIGN(auto tray, Tray::build(TrayOptions{
                                       .on_open = [shell = m_shell] { shell->show_main_window(); },
                                       .on_quit = [shell = m_shell] { shell->request_quit(); },
                                       .on_event = [shell = m_shell](std::string const& event,
                                                                     std::string const& detail) {
                                           shell->log(event, event == "tray.unavailable" ? "warn" : "info",
                                                      Json{{"detail", detail}});
                                       }}));
        m_shell->set_tray(std::move(tray));
    }
    if (m_launch.startup_link)
        log("startup_link.undelivered", "warn",
            Json{{"detail", "the built-in browser that opens outside links is not part of this program yet"}});
    // The local server: bound first (a taken port ends the start; no other port is tried), then served.
    ZOLK_TRY_ASSIGN(auto listener, server::LocalListener::bind(m_runtime->executor(), server::kLocalServerPort));
    auto [sender, receiver] = async::OneShot<server::StopServer>::create();
    server::ServerStopSlot::put(std::move(sender));
    m_window_host = std::make_shared<DesktopWindowHost>(m_shell);
    m_router = server::build_api_router(server::RouterOptions{.service = m_service,
                                                              .interface_folder = m_runtime_folder / "ui-dist",
                                                              .port = server::kLocalServerPort,
                                                              .ensure_viewer = {},
                                                              .window_host = m_window_host});
    m_serving = asio::co_spawn(m_runtime->executor(),
                               server::serve_local(std::move(listener), m_router, std::move(receiver)),
                               asio::use_future);
    return {};
}

void DesktopInstance::say_no_display() const
{
    std::cerr << "Zolk: no display is available (DISPLAY and WAYLAND_DISPLAY are unset or cannot be opened), "
                 "so no window can be shown. The interface is served at "
              << main_window_address(server::kLocalServerPort) << "\n";
    log("window.no_display", "warn", Json{{"address", main_window_address(server::kLocalServerPort)}});
}

Result<void> DesktopInstance::build_window()
{
    m_shell->set_zoom_store(WindowZoomStore::load(zoom_file_path(m_home)));
    auto const placement = main_window_placement(primary_monitor());
    auto shell = m_shell;
    auto blocking = m_runtime->blocking_executor();
    ZOLK_TRY_ASSIGN(auto window,
                    MainWindow::build(MainWindowOptions{
                        .address = main_window_address(server::kLocalServerPort),
                        .title = main_window_title(m_context.version_text),
                        .port = server::kLocalServerPort,
                        .placement = placement,
                        .data_folder = core_state_folder(m_home) / "ui-profile",
                        .on_new_window_request =
                            [shell, blocking](std::string const& address) {
                                auto const service = shell->service();
                                if (!service)
                                    return;
                                if (!is_engine_sign_in_page(address, service->harness()->settings().sign_in_host))
                                    return;
                                // The engine's sign-in page goes to the person's own browser, checked by the harness;
                                // the opener runs on the runtime's blocking pool, which the exit joins.
                                asio::post(blocking, [service, address] {
                                    (void)harness::open_login_verification(*service->harness(), std::nullopt, address);
                                });
                            },
                        .on_event =
                            [shell](std::string const& event, std::string const& detail) {
                                bool const failure = event != "window.loaded";
                                Json fields{{"detail", detail}};
                                if (event == "window.loaded")
                                    fields["phases"] = boot_phases_json();
                                shell->log(event, failure ? "warn" : "info", std::move(fields));
                            }}));
    m_shell->set_main_window(std::move(window));
    m_shell->restore_interface_zoom();
    return {};
}

Result<void> DesktopInstance::setup()
{
    std::vector<SetupStep> steps{
        {"host_setup", MarkAt::Start, [this] { return host_setup(); }},
        {"runtime_verified", MarkAt::End,
         [this]() -> Result<void> {
             ZOLK_TRY_ASSIGN(m_engine, verify_engine_runtime(m_runtime_folder, {ZOLK_DEV_ENGINE_RUNTIME_DIR}));
             return {};
         }},
        {"service", MarkAt::End, [this] { return start_core(); }},
        // No browser runtime and no browser tools are part of this program yet: both phases pass with nothing done.
        {"browser_runtime_verified", MarkAt::End, {}},
        {"browser_tools", MarkAt::End, {}},
        {"memory_and_tasks", MarkAt::End, [this] { return start_memory_and_tasks(); }},
        {"serving", MarkAt::End, [this] { return start_serving(); }},
    };
    // Without a display there is no window, and the trace stops at `serving`.
    if (m_display)
        steps.push_back({"window", MarkAt::End, [this] { return build_window(); }});
    ZOLK_TRY(run_setup_steps(steps));
    if (!m_display) {
        m_shell->set_zoom_store(WindowZoomStore::load(zoom_file_path(m_home)));
        say_no_display();
    }
    return {};
}

void DesktopInstance::on_exit_requested() { (void)answer_exit_request(m_service.get(), m_exited, exit_steps()); }

ExitSteps DesktopInstance::exit_steps()
{
    return ExitSteps{.stop_engine = [this] { stop_engine_once(); },
                     // The web view's own processes end with the window.
                     .close_windows =
                         [this] {
                             if (m_shell) {
                                 m_shell->close_main_window();
                                 m_shell->drop_tray();
                             }
                         },
                     .end_loop =
                         [this] {
                             if (m_loop != nullptr)
                                 g_main_loop_quit(m_loop);
                         },
                     .log = [this](std::string_view event, std::string_view level,
                                   Json fields) { log(event, level, std::move(fields)); }};
}

void DesktopInstance::stop_engine_once()
{
    if (!m_service || m_engine_stopped)
        return;
    m_engine_stopped = true;
    auto stopped =
        asio::co_spawn(m_runtime->executor(), harness::stop_engine(*m_service->harness()), asio::use_future);
    stopped.wait();
}

gboolean on_quit_signal(gpointer data)
{
    auto* shell = static_cast<DesktopShell*>(data);
    shell->log("exit.signal", "info");
    shell->request_quit();
    return G_SOURCE_CONTINUE;
}

void DesktopInstance::run_loop()
{
    m_loop = g_main_loop_new(nullptr, FALSE);
    std::vector<guint> sources;
    for (int const signal_number : {SIGTERM, SIGINT, SIGHUP})
        sources.push_back(g_unix_signal_add(signal_number, on_quit_signal, m_shell.get()));
    g_main_loop_run(m_loop);
    for (guint const source : sources)
        g_source_remove(source);
    g_main_loop_unref(m_loop);
    m_loop = nullptr;
}

void DesktopInstance::finish()
{
    // After the loop: the server's stop signal if it is still there, then the engine, then everything else.
    if (auto sender = server::ServerStopSlot::take())
        sender->send(server::StopServer{});
    stop_engine_once();
    set_app_exiting();
    m_listener.reset();
    if (m_shell) {
        m_shell->close_main_window();
        m_shell->drop_tray();
    }
    if (m_serving.valid() && m_serving.wait_for(kServerStopWait) == std::future_status::ready)
        m_serving.get();
    window_host::set_window_host(nullptr);
    m_window_host.reset();
    m_router.reset();
    if (m_shell) {
        m_shell->set_service(nullptr);
        m_shell->set_zoom_store(nullptr);
    }
    m_service.reset();
    m_runtime->stop();
}

}  // namespace

int run_desktop_instance(DesktopLaunch launch)
{
    // The main thread owns the default main context for the whole run, so window requests from other threads are
    // queued to it and requests made here run at once.
    g_main_context_acquire(g_main_context_default());
    auto runtime = async::Runtime::start(async::RuntimeOptions{.io_threads = 4, .blocking_threads = 4});
    if (!runtime) {
        std::cerr << "Zolk runtime: " << runtime.error().message << "\n";
        return 1;
    }
    auto context = build_application_context();
    if (!context) {
        std::cerr << "Zolk: the generated application context failed during its creation\n";
        return 101;
    }
    bool const display = open_display();
    DesktopInstance instance(std::move(launch), std::move(*context), std::move(*runtime), display);
    if (auto const set_up = instance.setup(); !set_up) {
        std::cerr << "Zolk desktop host: " << set_up.error().message << " (" << set_up.error().code << ")\n";
        instance.log_setup_failure(set_up.error());
        instance.finish();
        return 1;
    }
    instance.run_loop();
    instance.finish();
    return 0;
}

}  // namespace zolk::desktop
