#include "platform/child_reaper.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/open_folder.hpp"
#include "support/eventually.hpp"

namespace zolk::platform {
namespace {

// A child that has ended and not been reaped shows as a zombie ("Z") in its stat line; a reaped one is gone.
bool is_gone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return true;
    std::string line;
    std::getline(stat, line);
    auto const close = line.rfind(')');
    return close == std::string::npos || line.size() < close + 3 || line[close + 2] != 'Z';
}

TEST(ChildReaper, ReapsEveryChildHandedOverOnceItEnds)
{
    std::vector<pid_t> children;
    for (int i = 0; i < 5; ++i) {
        pid_t const pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            ::_exit(0);
        children.push_back(pid);
        reap_when_done(pid);
    }
    for (pid_t const pid : children) {
        EXPECT_TRUE(zolk::testing::eventually([&] { return is_gone(pid) && ::kill(pid, 0) != 0; })) << pid;
        // Already reaped: nothing is left for this process to wait for.
        EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
}

TEST(ChildReaper, AnOpenedProgramLeavesNoZombie)
{
    // The opener is any program taking one argument; `true` ends at once.
    ASSERT_TRUE(open_url_detached("https://example.invalid/", "true").has_value());
    // The child's pid is not known here: no child of this process may stay a zombie.
    EXPECT_TRUE(zolk::testing::eventually([] {
        for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
            auto const name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            auto const close = line.rfind(')');
            if (close == std::string::npos || line.size() < close + 5)
                continue;
            std::istringstream rest(line.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            if (parent == ::getpid() && state == 'Z')
                return false;
        }
        return true;
    }));
}

}  // namespace
}  // namespace zolk::platform
