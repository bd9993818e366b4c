#include "desktop/exit_rules.hpp"

#include <atomic>

namespace zolk::desktop {

namespace {

std::atomic<bool> g_app_exiting{false};

}  // namespace

ExitDecision exit_decision(bool update_applying, std::optional<std::string> busy_reason)
{
    if (update_applying)
        return ExitDecision{.allowed = false, .reason = ExitRefusal::UpdateApplying, .busy = std::nullopt};
    if (busy_reason)
        return ExitDecision{.allowed = false, .reason = ExitRefusal::Busy, .busy = std::move(busy_reason)};
    return ExitDecision{};
}

void set_app_exiting() { g_app_exiting.store(true); }
bool app_exiting() { return g_app_exiting.load(); }
void reset_app_exiting_for_testing() { g_app_exiting.store(false); }

}  // namespace zolk::desktop
