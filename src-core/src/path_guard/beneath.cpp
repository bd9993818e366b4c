#include "path_guard/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "foundation/utf8.hpp"
#include "path_guard/guard_errors.hpp"

namespace zolk::path_guard {

namespace fs = std::filesystem;
using platform::UniqueFd;

namespace {

std::atomic<bool> g_component_walk_only{false};

std::string join_names(std::span<std::string const> names)
{
    std::string joined;
    for (auto const& name : names) {
        if (!joined.empty())
            joined.push_back('/');
        joined += name;
    }
    return joined;
}

// One system call for the whole path; the kernel refuses every symbolic link and any step out of `dir`.
std::expected<UniqueFd, int> open_with_openat2(int dir, std::span<std::string const> names, int flags, mode_t mode)
{
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    // openat2 rejects a mode when nothing is created.
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    std::string const path = join_names(names);
    for (;;) {
        long const fd = ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
        if (fd >= 0)
            return UniqueFd(static_cast<int>(fd));
        if (errno != EINTR)
            return std::unexpected(errno);
    }
}

int openat_retrying(int dir, char const* name, int flags, mode_t mode)
{
    for (;;) {
        int const fd = ::openat(dir, name, flags, mode);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

// Each intermediate folder is opened on its parent's descriptor with O_NOFOLLOW | O_DIRECTORY, so a symbolic
// link at any level fails the open instead of being followed. Plain names contain no "..", so the walk cannot
// climb out of `dir`.
std::expected<UniqueFd, int> open_by_components(int dir, std::span<std::string const> names, int flags, mode_t mode)
{
    UniqueFd current;
    int current_fd = dir;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        int const next =
            openat_retrying(current_fd, names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (next < 0)
            return std::unexpected(errno);
        current.reset(next);
        current_fd = next;
    }
    int const fd = openat_retrying(current_fd, names.back().c_str(), flags, mode);
    if (fd < 0)
        return std::unexpected(errno);
    return UniqueFd(fd);
}

}  // namespace

Result<RootFolder> open_root(fs::path const& root)
{
    UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return std::unexpected(io_error());
    std::error_code ec;
    fs::path canonical = fs::canonical(root, ec);
    if (ec)
        return std::unexpected(io_error());
    // The canonical text must still name the folder that was opened.
    struct stat opened{};
    struct stat named{};
    if (::fstat(fd.get(), &opened) != 0 || ::stat(canonical.c_str(), &named) != 0 || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino)
        return std::unexpected(io_error());
    return RootFolder{std::move(fd), std::move(canonical)};
}

bool is_plain_name(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos && is_valid_utf8(name);
}

std::vector<std::string> split_components(std::string_view text)
{
    std::vector<std::string> pieces;
    for (;;) {
        auto const slash = text.find('/');
        pieces.emplace_back(text.substr(0, slash));
        if (slash == std::string_view::npos)
            return pieces;
        text.remove_prefix(slash + 1);
    }
}

Result<std::vector<std::string>> plain_components(std::string_view relative)
{
    auto names = split_components(relative);
    for (auto const& name : names) {
        if (!is_plain_name(name))
            return std::unexpected(workspace_denied());
    }
    return names;
}

std::expected<UniqueFd, int> open_beneath(int dir, std::span<std::string const> names, int flags, mode_t mode)
{
    if (names.empty())
        return std::unexpected(EINVAL);
    flags |= O_CLOEXEC | O_NOFOLLOW;
    if (!g_component_walk_only.load(std::memory_order_relaxed)) {
        auto opened = open_with_openat2(dir, names, flags, mode);
        // ENOSYS: a kernel before 5.6. EPERM: a seccomp filter that does not know the call. Any other answer
        // is the kernel's verdict on the path.
        if (opened || (opened.error() != ENOSYS && opened.error() != EPERM))
            return opened;
    }
    return open_by_components(dir, names, flags, mode);
}

CoreError guard_error_from_errno(int error)
{
    switch (error) {
    case ELOOP:    // a symbolic link on the way or at the end
    case EXDEV:    // a step out of the root
    case ENOTDIR:  // a non-folder where a folder belongs (or a link refused by O_DIRECTORY | O_NOFOLLOW)
    case EISDIR:   // a folder where a file belongs
        return workspace_denied();
    default:
        return io_error();
    }
}

Result<void> check_plain_status(struct stat const& status)
{
    if (S_ISLNK(status.st_mode))
        return std::unexpected(workspace_denied());
    if (S_ISDIR(status.st_mode))
        return {};
    if (status.st_nlink != 1)
        return std::unexpected(workspace_denied());
    return {};
}

void use_component_walk_for_testing(bool enabled) { g_component_walk_only.store(enabled, std::memory_order_relaxed); }

}  // namespace zolk::path_guard
