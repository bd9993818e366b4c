// The update modes of the executable: the updater relaunches the program with `--watch-zolk-update`,
// `--install-zolk-update` or `--recover-update`, and the entry hands the process to one of these before any
// window, runtime or single-instance hand-over exists. Each mode checks its switches, confines the recovery data
// to the program's application-data folder, runs its one update operation and gives the outcome; the entry turns
// it into the process status and prints nothing.
#pragma once

#include <optional>

#include "entry/command_line.hpp"
#include "platform/unique_fd.hpp"
#include "updater/update_operations.hpp"

namespace zolk::desktop {

// Error texts of the modes themselves; the update operations may give others, passed on unchanged.
// A switch or its value is missing, or there is no application-data folder to confine the recovery data to.
inline constexpr char const* kRecoveryArguments = "recovery_arguments";
// The recovery data lies outside the application-data folder.
inline constexpr char const* kRecoveryScope = "recovery_scope";
// No runtime could be built for the watch or install operation.
inline constexpr char const* kRecoveryRuntime = "recovery_runtime";

// `--recovery-data`, `--watch-target`, `--watch-previous`; runs the watch on a runtime of its own.
[[nodiscard]] UpdateOutcome run_update_watch_mode(ArgumentList const& arguments);

// As the watch mode; the running program's process handle goes to the install operation, or is closed before the
// mode fails without reaching it.
[[nodiscard]] UpdateOutcome run_update_install_mode(ArgumentList const& arguments,
                                                    std::optional<platform::UniqueFd> app_process);

// `--recovery-data`, `--recovery-version` and, to verify without starting the installer, `--verify-recovery`; runs
// on the calling thread. A failure of the installer step gives its error code.
[[nodiscard]] UpdateOutcome run_update_recover_mode(ArgumentList const& arguments);

}  // namespace zolk::desktop
