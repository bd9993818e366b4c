// The engine's configuration file `codex/config.toml`: rewritten with the fixed settings before every engine
// start, so each start runs with them; of what the engine or the person changed, only the top-level `apps`
// entry is carried over.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/result.hpp"

namespace zolk::harness {

// The new file text from the previous one (none when there was no file): the fixed settings plus the previous
// file's top-level `apps` entry, copied unchanged whatever its type.
// Errors: app_config_invalid (the previous text is not TOML); execution_config_invalid (the fixed settings do
// not parse, or the result cannot be written as TOML).
[[nodiscard]] Result<std::string> build_engine_config(std::optional<std::string_view> previous);

// Rewrites `codex/config.toml` in the core state folder `core_dir` below the data root `root`: the paths are
// checked against the root, the previous file (when present) is read whole as UTF-8 text, the new text goes
// to `codex/config.tmp`, is flushed to disk and renamed over the file (0600). The credentials file
// `codex/auth.json` only has its path checked. On any failure the old file is left as it was.
// Errors: workspace_denied (a path leaves the root, or is a link or a hard-linked file); io_error (the
// previous file cannot be read or is not UTF-8 text, the write or the rename failed); the errors of
// build_engine_config.
[[nodiscard]] Result<void> write_engine_config(std::filesystem::path const& root,
                                               std::filesystem::path const& core_dir);

}  // namespace zolk::harness
