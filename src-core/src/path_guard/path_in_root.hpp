// The verdict on one path: does it stay inside a root folder without passing through a symbolic link?
//
// For callers that only need the verdict. Callers that go on to read, write or create the entry use
// open_in_root or create_dirs_in_root instead, which hand back a descriptor of the very entry that was checked;
// a path that passed this check may be swapped for a link before it is used.
#pragma once

#include <filesystem>

#include "foundation/result.hpp"

namespace zolk::path_guard {

// `path` (absolute, or relative to the working folder) must name the root or an entry below it, spelled from
// the root as given or from its canonical form, with plain names below the root. It is resolved beneath the
// open root one folder at a time; every folder on the way must be a real folder (no symbolic link). The last
// component may be missing (it is then not examined); when present it must be a plain entry.
// Errors: io_error (the root or a folder on the way is missing or unreadable); workspace_denied (outside the
// root, a symbolic link anywhere below the root, a file with several hard links, a name that is not a plain
// name, a non-folder on the way, a path that is not valid UTF-8).
[[nodiscard]] Result<void> check_path_in_root(std::filesystem::path const& root, std::filesystem::path const& path);

}  // namespace zolk::path_guard
