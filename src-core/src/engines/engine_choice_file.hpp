// engine.json of the core state folder: the engine the program runs (`engine`) and the settings that belong to an
// engine choice, such as the Claude adapter's model for auxiliary tasks (`auxiliary_model`). Each writer changes
// its own members and keeps every other member as it found it.
#pragma once

#include <filesystem>
#include <functional>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::engines {

// Reads engine.json below `data_root` (an empty object when it is missing, unreadable or holds no JSON object),
// lets `change` edit it and writes it whole through a temporary sibling and a rename. Read, change and write run
// under one lock of this process, so two changes made at once are both kept.
// Errors: io_error (the file cannot be written; it stays as it was).
[[nodiscard]] Result<void> update_engine_file(std::filesystem::path const& data_root,
                                              std::function<void(Json& settings)> const& change);

// The file's object, read as `update_engine_file` reads it.
[[nodiscard]] Json read_engine_file(std::filesystem::path const& data_root);

}  // namespace zolk::engines
