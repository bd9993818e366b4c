#include <algorithm>

#include <gtest/gtest.h>

#include "desktop/boot_phases.hpp"
#include "desktop/desktop_errors.hpp"
#include "desktop/exit_rules.hpp"
#include "foundation/boot_trace.hpp"

namespace zolk::desktop {
namespace {

std::vector<std::string> marked_phases()
{
    std::vector<std::string> names;
    for (auto const& phase : boot_trace_phases())
        names.push_back(phase.name);
    return names;
}

TEST(DesktopExit, IsRefusedWhileAnUpdateAppliesOrWorkRuns)
{
    struct Case {
        bool applying;
        std::optional<std::string> busy;
        bool allowed;
        ExitRefusal reason;
    };
    Case const cases[] = {
        {false, std::nullopt, true, ExitRefusal::None},
        {false, "active_turn", false, ExitRefusal::Busy},
        {true, std::nullopt, false, ExitRefusal::UpdateApplying},
        {true, "active_turn", false, ExitRefusal::UpdateApplying},
    };
    for (auto const& c : cases) {
        auto const decision = exit_decision(c.applying, c.busy);
        EXPECT_EQ(decision.allowed, c.allowed);
        EXPECT_EQ(decision.reason, c.reason);
        EXPECT_EQ(decision.busy, c.reason == ExitRefusal::Busy ? c.busy : std::nullopt);
    }
}

TEST(DesktopExit, ExitingFlagStaysSetOnceSet)
{
    reset_app_exiting_for_testing();
    EXPECT_FALSE(app_exiting());
    set_app_exiting();
    set_app_exiting();
    EXPECT_TRUE(app_exiting());
    reset_app_exiting_for_testing();
}

TEST(DesktopBootPhases, AreMarkedInOrderEachAfterItsWork)
{
    reset_boot_trace_for_testing();
    std::vector<std::string> order;
    std::vector<SetupStep> steps;
    for (auto const phase : kDesktopBootPhases) {
        steps.push_back({phase, phase == "host_setup" ? MarkAt::Start : MarkAt::End, [&order, phase]() -> Result<void> {
                             // The phase of a step that marks at its end is not there while its work runs.
                             auto const now = marked_phases();
                             bool const seen = std::ranges::find(now, std::string(phase)) != now.end();
                             order.push_back(std::string(phase) + (seen ? ":marked" : ":open"));
                             return {};
                         }});
    }
    ASSERT_TRUE(run_setup_steps(steps).has_value());
    EXPECT_EQ(marked_phases(), std::vector<std::string>(kDesktopBootPhases.begin(), kDesktopBootPhases.end()));
    EXPECT_EQ(order.front(), "host_setup:marked");
    EXPECT_EQ(order.back(), "window:open");
    reset_boot_trace_for_testing();
}

TEST(DesktopBootPhases, AFailedStepLeavesItsPhaseAndTheLaterOnesUnmarked)
{
    reset_boot_trace_for_testing();
    bool later_ran = false;
    std::vector<SetupStep> steps{
        {"host_setup", MarkAt::Start, [] { return Result<void>{}; }},
        {"runtime_verified", MarkAt::End,
         []() -> Result<void> {
             return std::unexpected(runtime_bundle_invalid());
         }},
        {"service", MarkAt::End, [&later_ran] {
             later_ran = true;
             return Result<void>{};
         }},
    };
    auto const result = run_setup_steps(steps);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, "runtime_bundle_invalid");
    EXPECT_FALSE(later_ran);
    EXPECT_EQ(marked_phases(), std::vector<std::string>{"host_setup"});
    reset_boot_trace_for_testing();
}

}  // namespace
}  // namespace zolk::desktop
