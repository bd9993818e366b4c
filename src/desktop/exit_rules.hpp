// Whether the program may exit now, and the process-wide exiting flag. A request to exit is refused while an update
// is being applied or while work is in progress; the refusal is asked again at every request, never remembered.
#pragma once

#include <optional>
#include <string>

namespace zolk::desktop {

enum class ExitRefusal {
    None,
    UpdateApplying,
    Busy,
};

struct ExitDecision {
    bool allowed = true;
    ExitRefusal reason = ExitRefusal::None;
    std::optional<std::string> busy;  // the busy reason's text, when that refused
};

// An update being applied refuses before any busy reason is looked at.
[[nodiscard]] ExitDecision exit_decision(bool update_applying, std::optional<std::string> busy_reason);

// Set once by every orderly way out and never cleared; a hand-over "show" is refused while it is set.
void set_app_exiting();
[[nodiscard]] bool app_exiting();
void reset_app_exiting_for_testing();

}  // namespace zolk::desktop
