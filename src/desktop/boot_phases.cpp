#include "desktop/boot_phases.hpp"

#include "foundation/boot_trace.hpp"

namespace zolk::desktop {

Result<void> run_setup_steps(std::span<SetupStep> steps)
{
    for (auto& step : steps) {
        if (step.mark_at == MarkAt::Start)
            boot_trace_mark(step.phase);
        if (step.work)
            ZOLK_TRY(step.work());
        if (step.mark_at == MarkAt::End)
            boot_trace_mark(step.phase);
    }
    return {};
}

}  // namespace zolk::desktop
