// The engine's command line and environment: the exact arguments of each engine kind and the exact list of
// variables the engine process starts with.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/engine_program.hpp"
#include "process/environment.hpp"

namespace zolk::harness {

// The arguments after the program path: `--zolk-antigravity-engine` for "antigravity", `--zolk-claude-engine`
// for "claude", and for anything else (the Codex engine) its eight `-c` overrides followed by
// `app-server --listen stdio:// --strict-config`.
[[nodiscard]] std::vector<std::string> engine_arguments(std::string_view engine);

// The person's environment as one compact JSON object, name to value, members in ascending byte order of the
// names; a name given twice keeps its later value. `own_environment` holds "NAME=VALUE" texts; an entry
// without "=", or whose name or value is not valid UTF-8, is left out (a JSON member must be text).
[[nodiscard]] std::string person_environment_json(std::span<std::string const> own_environment);

// The engine's whole environment, in this order; nothing else of the program's own environment reaches it.
// The engine's home, settings, data, caches and temporary files lie in the core state folder `core_dir`:
//   CODEX_HOME         core/codex
//   CODEX_SQLITE_HOME  core/sqlite
//   HOME               core/home
//   XDG_CONFIG_HOME    core/appdata
//   XDG_DATA_HOME      core/localappdata
//   XDG_CACHE_HOME     core/localappdata/cache
//   XDG_STATE_HOME     core/localappdata/state
//   TMPDIR             core/temp
//   DO_NOT_TRACK       "1"
//   OTEL_SDK_DISABLED  "true"
//   ZOLK_CLAUDE_USER_ENV or ZOLK_ANTIGRAVITY_USER_ENV   for those two engines only: person_environment_json
//   PATH               the program's folder, then /usr/local/bin:/usr/bin:/bin
// Folder values are `core_dir` joined with the names, not resolved again.
[[nodiscard]] std::vector<process::EnvironmentVariable> engine_environment(
    engines::EngineProgram const& program, std::filesystem::path const& core_dir,
    std::span<std::string const> own_environment);

}  // namespace zolk::harness
