#include "claude_engine/claude_home.hpp"

#include <cstdlib>
#include <system_error>

namespace zolk::claude_engine {

void set_claude_home_env(std::filesystem::path const& root)
{
    if (std::getenv("ZOLK_CLAUDE_HOME") != nullptr)
        return;
    auto const folder = root / ".zolk-runtime" / "core" / "claude-code";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    // Set while the process is still starting, before any thread reads the environment.
    ::setenv("ZOLK_CLAUDE_HOME", folder.c_str(), 0);
}

}  // namespace zolk::claude_engine
