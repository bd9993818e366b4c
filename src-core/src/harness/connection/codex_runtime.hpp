// The Codex runtime the program ships: its built-in manifest (version and digest of the engine program, the
// same file that fetches and checks it for the build) and where it lies in the runtime folder.
#pragma once

#include <filesystem>
#include <string>

#include "foundation/json.hpp"
#include "engines/engine_identity.hpp"

namespace zolk::harness {

// The built-in runtime manifest: `engine`, `version`, `program`, `program_sha256`, and where the package came from.
[[nodiscard]] Json const& codex_runtime_manifest();

// The engine program inside `runtime_folder` with the digest it must have.
[[nodiscard]] engines::CodexRuntime builtin_codex_runtime(std::filesystem::path const& runtime_folder);

}  // namespace zolk::harness
