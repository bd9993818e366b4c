#include "path_guard/plain_entry.hpp"

#include <sys/stat.h>

#include "foundation/utf8.hpp"
#include "path_guard/beneath.hpp"
#include "path_guard/guard_errors.hpp"

namespace zolk::path_guard {

Result<void> check_plain_entry(std::filesystem::path const& path)
{
    if (!is_valid_utf8(path.native()))
        return std::unexpected(workspace_denied());
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0)
        return std::unexpected(io_error());
    return check_plain_status(status);
}

}  // namespace zolk::path_guard
