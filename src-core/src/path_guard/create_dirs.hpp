// Creating a nested folder below a root one level at a time, each level created and opened on its parent's
// descriptor so that no level can lead out of the root through a link.
#pragma once

#include <filesystem>

#include "foundation/result.hpp"
#include "platform/unique_fd.hpp"

namespace zolk::path_guard {

// The deepest folder reached: its canonical path, and a descriptor of that very folder for the caller to
// create or open entries in with the *at calls (the path may be swapped after return; the descriptor may not).
struct GuardedFolder {
    std::filesystem::path path;
    platform::UniqueFd fd;
};

// Creates each missing folder of `relative` (plain names joined by "/") below `root`, in order, with
// permissions 0700; existing levels must be real folders. An empty `relative` yields the root itself. Each
// component is judged when the walk reaches it, so folders created at earlier levels stay when a later one is
// refused ("a/../b" creates "a"); an absolute path or a leading ".." creates nothing.
// Errors: io_error (the root is missing or unreadable, a folder cannot be created or opened);
// workspace_denied (a component that is not a plain name, an existing level that is a symbolic link or not a
// folder).
[[nodiscard]] Result<GuardedFolder> create_dirs_in_root(std::filesystem::path const& root,
                                                        std::filesystem::path const& relative);

}  // namespace zolk::path_guard
