// Installing or updating the Antigravity command-line agent. Its updater is not built in this least form.
#pragma once

#include <filesystem>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::antigravity_engine {

// Errors: not_available (503): installing the agent is not built.
[[nodiscard]] Result<Json> install_antigravity_cli(std::filesystem::path const& root);

}  // namespace zolk::antigravity_engine
