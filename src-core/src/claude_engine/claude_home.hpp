// Where the Claude Code command-line agent keeps its own files for this program: the `claude-code` folder of the
// core state folder, named to every child through the process environment variable ZOLK_CLAUDE_HOME.
#pragma once

#include <filesystem>

namespace zolk::claude_engine {

// When ZOLK_CLAUDE_HOME is not set: creates `claude-code` in the core state folder below `root` (a failure is
// ignored) and sets the variable to its path for the whole process. A value already set is left as it is.
// Never fails.
void set_claude_home_env(std::filesystem::path const& root);

}  // namespace zolk::claude_engine
