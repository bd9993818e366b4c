// Resolving names beneath an open root folder without following any symbolic link, so that what was checked
// is what the caller gets: every guard works on descriptors, never on a path text that could be swapped between
// a test and its use.
//
// Resolution uses openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS. Where the kernel lacks it or a seccomp
// filter forbids it, the same rule is kept by opening one component at a time with O_NOFOLLOW.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/result.hpp"
#include "platform/unique_fd.hpp"

namespace zolk::path_guard {

// A root folder held open for the length of one guarded operation.
struct RootFolder {
    platform::UniqueFd fd;            // the folder itself, opened O_DIRECTORY
    std::filesystem::path canonical;  // its canonical path, checked to name the same folder as `fd`
};

// Opens `root`, following links in it (the root is the caller's own folder).
// Errors: io_error (missing, not a folder, unreadable, or replaced while it was being resolved).
[[nodiscard]] Result<RootFolder> open_root(std::filesystem::path const& root);

// A name that stands for one entry of a folder: not empty, not "." or "..", no "/" or NUL byte, valid UTF-8.
[[nodiscard]] bool is_plain_name(std::string_view name);

// `text` cut at every "/", empty pieces kept (a leading "/" yields an empty first piece).
[[nodiscard]] std::vector<std::string> split_components(std::string_view text);

// The components of a relative path that must consist of plain names only.
// Errors: workspace_denied (absolute, empty, or a component that is not a plain name).
[[nodiscard]] Result<std::vector<std::string>> plain_components(std::string_view relative);

// Opens `names` (plain names, at least one) beneath the folder `dir` with `flags`, to which O_CLOEXEC and
// O_NOFOLLOW are added; `mode` applies when a file is created. No symbolic link is followed at any level and
// nothing outside `dir` is reached. A failure is the errno value.
[[nodiscard]] std::expected<platform::UniqueFd, int> open_beneath(int dir, std::span<std::string const> names,
                                                                  int flags, mode_t mode = 0);

// The guard error for an errno met while resolving: workspace_denied where the walk met a symbolic link, a
// non-folder in a folder's place, a folder in a file's place or an escape; io_error for everything else.
[[nodiscard]] CoreError guard_error_from_errno(int error);

// The plain-entry rule on metadata read without following links: a symbolic link is refused, and so is a
// non-folder whose link count is not exactly 1 (a second name could lie outside the root).
// Errors: workspace_denied.
[[nodiscard]] Result<void> check_plain_status(struct stat const& status);

// Process-wide switch for tests: resolve with the component walk only, as on kernels without openat2.
void use_component_walk_for_testing(bool enabled);

}  // namespace zolk::path_guard
