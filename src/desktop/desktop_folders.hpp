// Where the desktop program finds its folders and its engine: the data root (the person's Zolk folder, which holds
// `.zolk-runtime`), the runtime folder (the executable's own folder, which holds `ui-dist` and the engine runtime) and
// the pinned Codex program checked against the built-in manifest.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/result.hpp"
#include "engines/engine_identity.hpp"

namespace zolk::desktop {

// `$XDG_DATA_HOME/com.velmorant.zolk` when the variable holds an absolute path, else
// `$HOME/.local/share/com.velmorant.zolk`. Errors: io_error (no usable home folder).
[[nodiscard]] Result<std::filesystem::path> data_root_folder();

// The folder of the running executable. Errors: io_error.
[[nodiscard]] Result<std::filesystem::path> executable_folder();

// The core state folder: root/.zolk-runtime/core.
[[nodiscard]] std::filesystem::path core_state_folder(std::filesystem::path const& root);

// The engine program of the runtime folder, or, for a program run from its build tree, of the development engine
// runtime; checked against the built-in manifest's digest.
// Errors: runtime_bundle_invalid (409) "Los archivos del motor no coinciden con la versión de Zolk instalada.".
[[nodiscard]] Result<engines::CodexRuntime> verify_engine_runtime(std::filesystem::path const& runtime_folder,
                                                                  std::vector<std::filesystem::path> const& fallbacks);

}  // namespace zolk::desktop
