#include "platform/open_folder.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/types.h>

#include "platform/child_reaper.hpp"
#include "platform/platform_errors.hpp"

extern char** environ;

namespace zolk::platform {

namespace {

// Owns the spawn attribute and file-action objects so every exit path destroys them.
class SpawnSetup {
public:
    SpawnSetup()
    {
        m_attr_ok = ::posix_spawnattr_init(&m_attr) == 0;
        m_actions_ok = ::posix_spawn_file_actions_init(&m_actions) == 0;
    }
    SpawnSetup(SpawnSetup const&) = delete;
    SpawnSetup& operator=(SpawnSetup const&) = delete;
    ~SpawnSetup()
    {
        if (m_attr_ok)
            ::posix_spawnattr_destroy(&m_attr);
        if (m_actions_ok)
            ::posix_spawn_file_actions_destroy(&m_actions);
    }

    // A new session (so the child outlives nothing of ours and gets no terminal signals of ours), an empty
    // signal mask, SIGPIPE at its default (the program ignores it), and no standard streams of ours.
    bool configure()
    {
        if (!m_attr_ok || !m_actions_ok)
            return false;
        sigset_t empty;
        sigset_t defaults;
        sigemptyset(&empty);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        return ::posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                       POSIX_SPAWN_SETSIGDEF) == 0 &&
               ::posix_spawnattr_setsigmask(&m_attr, &empty) == 0 &&
               ::posix_spawnattr_setsigdefault(&m_attr, &defaults) == 0 &&
               ::posix_spawn_file_actions_addopen(&m_actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
               ::posix_spawn_file_actions_addopen(&m_actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
               ::posix_spawn_file_actions_addopen(&m_actions, 2, "/dev/null", O_WRONLY, 0) == 0;
    }

    posix_spawnattr_t const* attr() const { return &m_attr; }
    posix_spawn_file_actions_t const* actions() const { return &m_actions; }

private:
    posix_spawnattr_t m_attr{};
    posix_spawn_file_actions_t m_actions{};
    bool m_attr_ok = false;
    bool m_actions_ok = false;
};

// Starts `program argument` detached and reaps it in the background.
Result<void> spawn_detached(std::string_view program, std::string argument)
{
    SpawnSetup setup;
    if (!setup.configure())
        return std::unexpected(open_failed(kGenericErrorMessage));
    std::string program_text(program);
    char* argv[] = {program_text.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // glibc reports a failed exec (a missing program, say) as the spawn's own result.
    if (::posix_spawnp(&pid, program_text.c_str(), setup.actions(), setup.attr(), argv, environ) != 0)
        return std::unexpected(open_failed(kGenericErrorMessage));
    reap_when_done(pid);
    return {};
}

}  // namespace

Result<void> open_folder_detached(std::filesystem::path const& folder, std::string_view program)
{
    return spawn_detached(program, folder.native());
}

Result<void> open_url_detached(std::string_view url, std::string_view program)
{
    bool const starts_with_letter =
        !url.empty() && ((url.front() >= 'a' && url.front() <= 'z') || (url.front() >= 'A' && url.front() <= 'Z'));
    if (!starts_with_letter)
        return std::unexpected(open_failed(kGenericErrorMessage));
    return spawn_detached(program, std::string(url));
}

}  // namespace zolk::platform
