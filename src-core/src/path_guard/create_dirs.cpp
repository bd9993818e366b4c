#include "path_guard/create_dirs.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "path_guard/beneath.hpp"
#include "path_guard/guard_errors.hpp"

namespace zolk::path_guard {

namespace {

int mkdirat_retrying(int dir, char const* name)
{
    for (;;) {
        if (::mkdirat(dir, name, 0700) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

}  // namespace

Result<GuardedFolder> create_dirs_in_root(std::filesystem::path const& root, std::filesystem::path const& relative)
{
    ZOLK_TRY_ASSIGN(RootFolder folder, open_root(root));
    GuardedFolder current{std::move(folder.canonical), std::move(folder.fd)};
    std::string const& text = relative.native();
    if (text.empty())
        return current;

    // A leading "/" yields an empty first piece, refused before anything is created.
    for (auto const& name : split_components(text)) {
        if (!is_plain_name(name))
            return std::unexpected(workspace_denied());
        int const made = mkdirat_retrying(current.fd.get(), name.c_str());
        if (made != 0 && made != EEXIST)
            return std::unexpected(io_error());
        // Opened without following a link: whatever now holds the name (made here or found, possibly swapped
        // in a moment ago) must itself be a folder.
        auto opened = open_beneath(current.fd.get(), std::span(&name, 1), O_RDONLY | O_DIRECTORY);
        if (!opened)
            return std::unexpected(guard_error_from_errno(opened.error()));
        struct stat status{};
        if (::fstat(opened->get(), &status) != 0)
            return std::unexpected(io_error());
        ZOLK_TRY(check_plain_status(status));
        current.fd = std::move(*opened);
        current.path /= name;
    }
    return current;
}

}  // namespace zolk::path_guard
