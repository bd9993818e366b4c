// "Aviso del reinicio": where a restart of the program cut a chat's turn, its timeline says so.
#pragma once

#include <filesystem>

#include "foundation/json.hpp"

namespace zolk::update {

// Inserts the notices of the chat's turns cut by a restart, as `restart-cuts.json` in `core_dir` records them, into
// the record's `messages` and `native_timeline`. Cannot fail.
void insert_restart_notices(std::filesystem::path const& core_dir, Json& chat);

}  // namespace zolk::update
