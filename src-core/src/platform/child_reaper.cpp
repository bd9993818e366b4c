#include "platform/child_reaper.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/unique_fd.hpp"

namespace zolk::platform {

namespace {

// The one reaper of the process. Its thread waits on the pidfds of the children it was given and on an eventfd that
// wakes it for a new child or for the stop; it owns every pidfd it polls. Built on first use, destroyed (and joined)
// at process exit.
class ChildReaper {
public:
    ChildReaper() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ChildReaper(ChildReaper const&) = delete;
    ChildReaper& operator=(ChildReaper const&) = delete;

    ~ChildReaper()
    {
        if (!m_thread.joinable())
            return;
        m_thread.request_stop();
        wake();
        m_thread.join();
    }

    void adopt(pid_t pid)
    {
        UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        if (!pidfd || !m_wake)
            return;
        std::lock_guard lock(m_lock);
        if (!m_thread.joinable()) {
            try {
                m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
            } catch (std::system_error const&) {
                return;
            }
        }
        m_handed_over.emplace_back(pid, std::move(pidfd));
        wake();
    }

private:
    void wake()
    {
        std::uint64_t const one = 1;
        (void)!::write(m_wake.get(), &one, sizeof one);
    }

    void run(std::stop_token const& stop)
    {
        ::pthread_setname_np(::pthread_self(), "zolk-reap");
        std::map<int, std::pair<pid_t, UniqueFd>> children;  // by pidfd
        std::vector<pollfd> watched;
        while (!stop.stop_requested()) {
            watched.assign(1, pollfd{.fd = m_wake.get(), .events = POLLIN, .revents = 0});
            for (auto const& [fd, child] : children)
                watched.push_back(pollfd{.fd = fd, .events = POLLIN, .revents = 0});
            if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR)
                return;
            if (watched.front().revents != 0) {
                std::uint64_t count = 0;
                (void)!::read(m_wake.get(), &count, sizeof count);
                std::lock_guard lock(m_lock);
                for (auto& [pid, pidfd] : m_handed_over) {
                    int const fd = pidfd.get();
                    children.emplace(fd, std::pair{pid, std::move(pidfd)});
                }
                m_handed_over.clear();
            }
            for (auto it = watched.begin() + 1; it != watched.end(); ++it) {
                if (it->revents == 0)
                    continue;
                auto const child = children.find(it->fd);
                pid_t const pid = child->second.first;
                while (::waitpid(pid, nullptr, WNOHANG) < 0 && errno == EINTR) {
                }
                children.erase(child);
            }
        }
    }

    UniqueFd m_wake;
    std::mutex m_lock;  // guards m_handed_over and the thread's start
    std::vector<std::pair<pid_t, UniqueFd>> m_handed_over;
    std::jthread m_thread;  // last: stopped and joined first
};

ChildReaper& reaper()
{
    static ChildReaper instance;
    return instance;
}

}  // namespace

void reap_when_done(pid_t pid) { reaper().adopt(pid); }

}  // namespace zolk::platform
