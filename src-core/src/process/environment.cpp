#include "process/environment.hpp"

#include <csignal>
#include <mutex>

extern char** environ;

namespace zolk::process {

std::vector<std::string> current_environment()
{
    std::vector<std::string> out;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        out.emplace_back(*entry);
    return out;
}

void ignore_sigpipe_once()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action{};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        (void)::sigaction(SIGPIPE, &action, nullptr);
    });
}

}  // namespace zolk::process
