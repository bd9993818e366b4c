// The process entry of the one executable. From the command line alone, before any window or runtime exists, it
// decides which role this process plays: a helper mode (media helper, Claude or Antigravity engine adapter,
// audio-duck watchdog), an update mode, a second start that hands its request to the running desktop instance, or
// the desktop instance itself.
#pragma once

#include <cstdint>
#include <optional>

#include "entry/command_line.hpp"

namespace zolk::desktop {

enum class EntryMode {
    MediaHelper,          // `--zolk-media` right after the program path
    ClaudeAdapter,        // `--zolk-claude-engine` right after the program path
    AntigravityAdapter,   // `--zolk-antigravity-engine` right after the program path
    DuckWatchdog,         // `--voice-duck-watch` anywhere
    UpdateWatch,          // `--watch-zolk-update` anywhere
    UpdateInstall,        // `--install-zolk-update` anywhere
    UpdateRecover,        // `--recover-update` anywhere
    DesktopStart,         // none of these: hand over to the running instance, or become it
};

// The helper modes are tried first, in the order above, then the update modes in theirs; the first that matches
// decides.
[[nodiscard]] EntryMode select_entry_mode(ArgumentList const& arguments);

// The process id after `--app-pid` as an unsigned 32-bit decimal number; none when the switch is absent or last
// or its value is not such a number.
[[nodiscard]] std::optional<std::uint32_t> app_pid_argument(ArgumentList const& arguments);

// Plays the role the arguments select and gives the process status: 0 for a successful mode, an accepted
// hand-over or a desktop instance that ended normally; 1 for a failed mode or one this build does not offer
// yet.
[[nodiscard]] int run_entry(ArgumentList const& arguments);

// The entry itself: reads this process's command line and runs it.
[[nodiscard]] int desktop_main();

}  // namespace zolk::desktop
