// Process-wide records of the programs opened for chats (`programs.json` in the core state folder) and the name of
// the hidden agent desktop those programs run on.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json.hpp"

namespace zolk::programs {

// Keeps the first name it is given in the process; later names are dropped.
void set_agent_desktop_name(std::string name);
[[nodiscard]] std::optional<std::string> agent_desktop_name();

// Loads the records of `programs.json` (an array of objects; anything else loads none) into the process-wide
// registry, replacing what it held. Never fails.
void load_program_registry(std::filesystem::path const& path);
[[nodiscard]] std::vector<Json> program_registry_entries();

// Forgets the name and the records. Both are process-wide; tests start from empty ones.
void reset_programs_for_testing();

}  // namespace zolk::programs
