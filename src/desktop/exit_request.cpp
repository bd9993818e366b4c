#include "desktop/exit_request.hpp"

#include <optional>
#include <string>

#include "desktop/exit_rules.hpp"
#include "harness/harness.hpp"
#include "harness/turns/turn_state.hpp"
#include "server/server_slots.hpp"
#include "service/service.hpp"
#include "update/update_gate.hpp"

namespace zolk::desktop {

namespace {

void log_line(ExitSteps const& steps, std::string_view event, std::string_view level, Json fields = Json::object())
{
    if (steps.log)
        steps.log(event, level, std::move(fields));
}

}  // namespace

bool answer_exit_request(service::Service* service, bool& exited, ExitSteps const& steps)
{
    if (service != nullptr) {
        bool const applying = update::update_gate_applying(service->update_gate());
        auto const busy = harness::engine_busy_reason(*service->harness());
        std::optional<std::string> busy_text;
        if (busy)
            busy_text = std::string(harness::engine_busy_reason_text(*busy));
        if (auto const decision = exit_decision(applying, busy_text); !decision.allowed) {
            log_line(steps, "exit.refused", "info",
                     Json{{"reason", decision.reason == ExitRefusal::UpdateApplying ? "update_applying" : "busy"},
                          {"busy", decision.busy ? Json(*decision.busy) : Json(nullptr)}});
            return false;
        }
    }
    run_exit_steps(exited, steps);
    if (steps.end_loop)
        steps.end_loop();
    return true;
}

void run_exit_steps(bool& exited, ExitSteps const& steps)
{
    if (exited)
        return;
    exited = true;
    set_app_exiting();
    log_line(steps, "app.exit", "info");
    if (auto sender = server::ServerStopSlot::take())
        sender->send(server::StopServer{});
    if (steps.stop_engine)
        steps.stop_engine();
    if (steps.close_windows)
        steps.close_windows();
}

}  // namespace zolk::desktop
