#include "path_guard/open_in_root.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "path_guard/beneath.hpp"
#include "path_guard/guard_errors.hpp"

namespace zolk::path_guard {

namespace {

int open_flags(OpenOptions const& options)
{
    int flags = 0;
    switch (options.access) {
    case FileAccess::Read:
        flags = O_RDONLY;
        break;
    case FileAccess::Write:
        flags = O_WRONLY;
        break;
    case FileAccess::ReadWrite:
        flags = O_RDWR;
        break;
    }
    switch (options.creation) {
    case FileCreation::OpenExisting:
        break;
    case FileCreation::OpenOrCreate:
        flags |= O_CREAT;
        break;
    case FileCreation::CreateNew:
        flags |= O_CREAT | O_EXCL;
        break;
    }
    // Never O_TRUNC here: the file is emptied only after the checks on the descriptor. O_NONBLOCK keeps a FIFO
    // planted at the name from blocking the open; it is cleared again once the entry is known to be a file.
    return flags | O_NONBLOCK;
}

}  // namespace

Result<platform::UniqueFd> open_in_root(std::filesystem::path const& root, std::filesystem::path const& relative,
                                        OpenOptions const& options)
{
    ZOLK_TRY_ASSIGN(RootFolder const folder, open_root(root));
    ZOLK_TRY_ASSIGN(auto const names, plain_components(relative.native()));
    auto opened = open_beneath(folder.fd.get(), names, open_flags(options), options.mode);
    if (!opened)
        return std::unexpected(guard_error_from_errno(opened.error()));
    platform::UniqueFd file = std::move(*opened);

    struct stat status{};
    if (::fstat(file.get(), &status) != 0)
        return std::unexpected(io_error());
    if (!S_ISREG(status.st_mode))
        return std::unexpected(workspace_denied());
    ZOLK_TRY(check_plain_status(status));

    int const flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return std::unexpected(io_error());
    if (options.truncate && ::ftruncate(file.get(), 0) != 0)
        return std::unexpected(io_error());
    return file;
}

}  // namespace zolk::path_guard
