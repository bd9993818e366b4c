// Opening a file below a root folder so that the descriptor handed back is the entry that was checked: the
// whole path is resolved beneath the open root without following any symbolic link, and the checks run on the
// opened descriptor itself.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "foundation/result.hpp"
#include "platform/unique_fd.hpp"

namespace zolk::path_guard {

enum class FileAccess {
    Read,
    Write,
    ReadWrite,
};

enum class FileCreation {
    OpenExisting,
    OpenOrCreate,
    CreateNew,
};

struct OpenOptions {
    FileAccess access = FileAccess::Read;
    FileCreation creation = FileCreation::OpenExisting;
    // Empties the file, only once it has passed the checks (a refused file is never changed).
    bool truncate = false;
    // Permissions of a file created here.
    mode_t mode = 0600;
};

// Opens the regular file `relative` (plain names joined by "/") below `root`. Every folder on the way must be a
// real folder and the file must be a regular file with exactly one link. The descriptor is blocking and
// close-on-exec.
// Errors: io_error (the root or an entry is missing or unreadable, the file exists under CreateNew, the file
// cannot be created or emptied); workspace_denied (a name that is not a plain name, a symbolic link at any
// level, a non-folder on the way, a folder or special file at the end, a file with several hard links).
[[nodiscard]] Result<platform::UniqueFd> open_in_root(std::filesystem::path const& root,
                                                      std::filesystem::path const& relative,
                                                      OpenOptions const& options = {});

}  // namespace zolk::path_guard
