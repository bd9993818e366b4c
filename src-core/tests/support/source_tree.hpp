#pragma once

#include <filesystem>

namespace zolk::testing {

// A path inside the source tree (fixtures); ZOLK_SOURCE_DIR in the environment overrides the built-in one.
[[nodiscard]] std::filesystem::path source_path(std::filesystem::path const& relative);

// The pinned Codex engine fetched for the peer tests (<runtime folder>/bin/codex).
[[nodiscard]] std::filesystem::path codex_runtime_path();

// Runs the sqlite3 shell on `database` with `script` as its input; true on success.
[[nodiscard]] bool run_sqlite3_script(std::filesystem::path const& database, std::filesystem::path const& script);

}  // namespace zolk::testing
