// The desktop's set-up runs as a list of steps, each ending in a named boot phase. A phase is marked in the boot
// trace only once the work before it has succeeded; the first failure stops the set-up, leaving the later phases
// unmarked, so the trace shows how far the start came.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string_view>

#include "foundation/result.hpp"

namespace zolk::desktop {

inline constexpr std::array<std::string_view, 8> kDesktopBootPhases{
    "host_setup", "runtime_verified", "service", "browser_runtime_verified", "browser_tools",
    "memory_and_tasks", "serving", "window"};

enum class MarkAt {
    Start,  // the phase is marked before its work (the set-up has begun)
    End,    // the phase is marked once its work succeeded
};

struct SetupStep {
    std::string_view phase;
    MarkAt mark_at = MarkAt::End;
    std::function<Result<void>()> work;
};

// Runs the steps in order, marking each step's phase; answers the first error unchanged (later steps do not run).
[[nodiscard]] Result<void> run_setup_steps(std::span<SetupStep> steps);

}  // namespace zolk::desktop
