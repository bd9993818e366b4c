#include "foundation/boot_trace.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

namespace zolk {

namespace {

// Taken when the program's static objects are built, which is as close to the process start as the core gets.
auto const g_process_start = std::chrono::steady_clock::now();

std::mutex g_lock;
std::vector<BootPhase> g_phases;  // guarded by g_lock
std::atomic<bool> g_finished{false};

}  // namespace

std::int64_t boot_trace_elapsed_ms()
{
    auto const elapsed = std::chrono::steady_clock::now() - g_process_start;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

void boot_trace_mark(std::string_view phase)
{
    if (g_finished.load())
        return;
    auto const at_ms = boot_trace_elapsed_ms();
    std::lock_guard lock(g_lock);
    if (g_phases.size() >= kMaxBootPhases)
        return;
    if (std::ranges::any_of(g_phases, [&](BootPhase const& known) { return known.name == phase; }))
        return;
    g_phases.push_back(BootPhase{std::string(phase), at_ms});
}

std::optional<std::vector<BootPhase>> finish_boot_trace(std::string_view phase)
{
    if (g_finished.load())
        return std::nullopt;
    boot_trace_mark(phase);
    // Two finishing threads may both get this far; the exchange lets exactly one of them write the line.
    if (g_finished.exchange(true))
        return std::nullopt;
    return boot_trace_phases();
}

std::vector<BootPhase> boot_trace_phases()
{
    std::lock_guard lock(g_lock);
    return g_phases;
}

void reset_boot_trace_for_testing()
{
    std::lock_guard lock(g_lock);
    g_phases.clear();
    g_finished.store(false);
}

}  // namespace zolk
