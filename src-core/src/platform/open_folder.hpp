// Showing a folder to the person in the desktop's file manager, or a web page in the default browser: the Linux
// stand-in for starting Explorer and for the shell's "open".
#pragma once

#include <filesystem>
#include <string_view>

#include "foundation/result.hpp"

namespace zolk::platform {

inline constexpr std::string_view kFolderOpenerProgram = "xdg-open";

// Starts `program folder` (the program looked up on PATH) in a session of its own, with its standard streams
// on /dev/null and SIGPIPE back at its default, and returns without waiting for it; the process's child reaper
// reaps it so it leaves no zombie. Never call it while holding a lock: the spawn may block briefly.
// Errors: open_failed (500, the generic sentence; callers name what could not be opened) when the program
// cannot be started.
[[nodiscard]] Result<void> open_folder_detached(std::filesystem::path const& folder,
                                                std::string_view program = kFolderOpenerProgram);

// The same for a web address, which the opener hands to the person's default browser. The address must be an
// absolute one (it starts with a scheme's letter, so the opener never reads it as an option); callers check it.
// Errors: open_failed, as above, also for an address that does not start with a letter.
[[nodiscard]] Result<void> open_url_detached(std::string_view url, std::string_view program = kFolderOpenerProgram);

}  // namespace zolk::platform
