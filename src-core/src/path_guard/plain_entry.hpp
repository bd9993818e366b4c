// The entry test every guard applies: an entry that is neither a symbolic link nor, for a non-folder, a file
// with a second hard link (which could be a name for a file outside the root).
#pragma once

#include <filesystem>

#include "foundation/result.hpp"

namespace zolk::path_guard {

// Reads the entry's own metadata without following a link and applies the plain-entry rule.
// Errors: io_error (the entry cannot be read, e.g. it is missing); workspace_denied (a symbolic link, a
// non-folder with a link count other than 1, or a path that is not valid UTF-8).
[[nodiscard]] Result<void> check_plain_entry(std::filesystem::path const& path);

}  // namespace zolk::path_guard
