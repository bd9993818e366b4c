#include "updater/app_process.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <limits>

namespace zolk::desktop {

std::optional<platform::UniqueFd> open_app_process(std::uint32_t process_id)
{
    // Zero and ids past pid_t would name this process's group or nothing at all.
    if (process_id == 0 || process_id > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max()))
        return std::nullopt;
    long const fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(process_id), 0u);
    if (fd < 0)
        return std::nullopt;
    int const descriptor = static_cast<int>(fd);
    // The descriptor must not pass to programs this one starts; pidfd_open sets close-on-exec itself.
    return platform::UniqueFd(descriptor);
}

}  // namespace zolk::desktop
