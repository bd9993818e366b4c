#include "desktop/desktop_shell.hpp"

#include <chrono>

#include "debug_log/debug_log.hpp"
#include "desktop/exit_rules.hpp"
#include "desktop/main_thread.hpp"
#include "desktop/main_window_rules.hpp"
#include "service/engine/busy_reason.hpp"
#include "single_instance/hand_over_request.hpp"
#include "single_instance/instance_handover.hpp"
#include "service/service.hpp"
#include "update/update_gate.hpp"
#include "window_host/window_host_errors.hpp"

namespace zolk::desktop {

namespace {

constexpr std::chrono::milliseconds kWindowAnswerWait{5'000};

}  // namespace

DesktopShell::DesktopShell(ShellOptions options) : m_options(std::move(options)) {}

DesktopShell::~DesktopShell() = default;

void DesktopShell::set_service(std::shared_ptr<service::Service> service)
{
    std::lock_guard lock(m_lock);
    m_service = std::move(service);
}

std::shared_ptr<service::Service> DesktopShell::service() const
{
    std::lock_guard lock(m_lock);
    return m_service;
}

void DesktopShell::set_zoom_store(std::shared_ptr<WindowZoomStore> store)
{
    std::lock_guard lock(m_lock);
    m_zoom_store = std::move(store);
}

std::shared_ptr<WindowZoomStore> DesktopShell::zoom_store() const
{
    std::lock_guard lock(m_lock);
    return m_zoom_store;
}

void DesktopShell::set_main_window(std::unique_ptr<MainWindow> window) { m_main_window = std::move(window); }

void DesktopShell::close_main_window() { m_main_window.reset(); }

void DesktopShell::set_tray(std::unique_ptr<Tray> tray) { m_tray = std::move(tray); }

void DesktopShell::drop_tray() { m_tray.reset(); }

void DesktopShell::show_main_window()
{
    if (m_main_window)
        m_main_window->show();
}

void DesktopShell::hide_main_window()
{
    if (m_main_window)
        m_main_window->hide();
}

void DesktopShell::apply_interface_zoom(double factor)
{
    if (!m_main_window)
        return;
    if (m_main_window->set_zoom(factor))
        set_current_interface_zoom(factor);
    m_main_window->evaluate(std::string(kZoomEventScript));
}

void DesktopShell::restore_interface_zoom()
{
    if (auto const store = zoom_store())
        apply_interface_zoom(store->window_zoom(kMainWindowLabel));
}

void DesktopShell::request_quit()
{
    if (auto const service = this->service()) {
        auto const decision = exit_decision(update::update_gate_applying(service->update_gate()),
                                            service::busy_reason(*service));
        if (!decision.allowed) {
            log("exit.refused", "info",
                Json{{"reason", decision.reason == ExitRefusal::UpdateApplying ? "update_applying" : "busy"},
                     {"busy", decision.busy ? Json(*decision.busy) : Json(nullptr)}});
            show_main_window();
            if (m_main_window)
                m_main_window->evaluate(std::string(kExitBusyEventScript));
            return;
        }
    }
    if (m_options.end_application)
        m_options.end_application();
}

Result<double> DesktopShell::change_interface_zoom(double factor)
{
    auto const store = zoom_store();
    if (!store)
        return std::unexpected(window_host::window_unavailable());
    ZOLK_TRY_ASSIGN(double const stored, store->set_window_zoom(kMainWindowLabel, factor));
    (void)run_on_main_thread([this, stored] { apply_interface_zoom(stored); }, kWindowAnswerWait);
    return stored;
}

std::optional<Result<double>> DesktopShell::zoom_window_action(std::string_view action)
{
    auto const store = zoom_store();
    if (!store)
        return std::nullopt;
    auto stepped = store->apply_zoom_command(kMainWindowLabel, action);
    if (stepped && *stepped) {
        double const stored = **stepped;
        (void)run_on_main_thread([this, stored] { apply_interface_zoom(stored); }, kWindowAnswerWait);
    }
    return stepped;
}

bool DesktopShell::answer_hand_over(std::string_view message)
{
    // Without the core there is nothing to show a window or a link for: the second start takes over instead.
    if (!service())
        return false;
    HandOverActions const actions{
        .app_exiting = [] { return app_exiting(); },
        .show_main_window = [this] { post_to_main_thread([this] { show_main_window(); }); },
        .deliver_outside_link =
            [this](std::string const&) {
                log("handover.link_refused", "warn",
                    Json{{"detail", "the built-in browser that opens outside links is not part of this program yet"}});
                return false;
            },
    };
    return carry_out_hand_over(actions, message);
}

void DesktopShell::log(std::string_view event, std::string_view level, Json fields) const
{
    fields["source"] = "desktop";
    fields["event"] = std::string(event);
    fields["level"] = std::string(level);
    debug_log::append_debug_log(m_options.home, std::move(fields));
}

}  // namespace zolk::desktop
