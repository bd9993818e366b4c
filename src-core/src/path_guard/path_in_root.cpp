#include "path_guard/path_in_root.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "foundation/utf8.hpp"
#include "path_guard/beneath.hpp"
#include "path_guard/guard_errors.hpp"

namespace zolk::path_guard {

namespace fs = std::filesystem;

namespace {

// The components of an absolute path as written, without the empty pieces of repeated or trailing slashes
// (used for the root, which the caller trusts).
std::vector<std::string> root_components(fs::path const& root)
{
    auto pieces = split_components(root.native());
    std::erase_if(pieces, [](std::string const& piece) { return piece.empty(); });
    return pieces;
}

// The names that follow `root` in `path`, compared component by component and case-sensitively, so that
// /data2/x is not below /data.
std::optional<std::vector<std::string>> names_below(std::vector<std::string> const& path,
                                                    std::vector<std::string> const& root)
{
    if (path.size() < root.size() || !std::equal(root.begin(), root.end(), path.begin()))
        return std::nullopt;
    return std::vector<std::string>(path.begin() + static_cast<std::ptrdiff_t>(root.size()), path.end());
}

}  // namespace

Result<void> check_path_in_root(fs::path const& root, fs::path const& path)
{
    if (!is_valid_utf8(path.native()))
        return std::unexpected(workspace_denied());
    ZOLK_TRY_ASSIGN(RootFolder const folder, open_root(root));
    std::error_code ec;
    fs::path const absolute_path = fs::absolute(path, ec);
    fs::path const absolute_root = fs::absolute(root, ec);
    if (ec)
        return std::unexpected(io_error());
    if (absolute_path.native().empty() || absolute_path.native().front() != '/')
        return std::unexpected(workspace_denied());

    auto pieces = split_components(absolute_path.native());
    pieces.erase(pieces.begin());  // the empty piece before the leading "/"
    auto names = names_below(pieces, root_components(folder.canonical));
    if (!names)
        names = names_below(pieces, root_components(absolute_root));
    if (!names || !std::ranges::all_of(*names, is_plain_name))
        return std::unexpected(workspace_denied());
    if (names->empty())
        return {};  // the root itself

    platform::UniqueFd parent;
    int parent_fd = folder.fd.get();
    if (names->size() > 1) {
        auto opened = open_beneath(folder.fd.get(), std::span(*names).first(names->size() - 1),
                                   O_PATH | O_DIRECTORY);
        if (!opened)
            return std::unexpected(guard_error_from_errno(opened.error()));
        parent = std::move(*opened);
        parent_fd = parent.get();
    }
    struct stat status{};
    if (::fstatat(parent_fd, names->back().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // A missing last component is fine: the caller is about to create it in a folder that was checked.
        if (errno == ENOENT)
            return {};
        return std::unexpected(guard_error_from_errno(errno));
    }
    return check_plain_status(status);
}

}  // namespace zolk::path_guard
