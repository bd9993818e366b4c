#include "foundation/file_time.hpp"

#include <sys/stat.h>

namespace zolk {

std::int64_t file_mtime_ms(std::filesystem::path const& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0)
        return 0;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

}  // namespace zolk
