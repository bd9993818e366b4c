// Runs the built `zolk` executable as a real child process with the arguments and environment a test gives it,
// and reports how it ended and what it wrote on standard error.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zolk::testing {

struct ChildEnd {
    int status = -1;  // the exit status, or -1 when the child did not exit normally in time
    std::string error_output;
};

inline std::filesystem::path zolk_executable()
{
#ifdef ZOLK_TEST_ZOLK_EXECUTABLE
    return ZOLK_TEST_ZOLK_EXECUTABLE;
#else
    // The program is built beside the desktop's test executable.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "zolk";
#endif
}

// `environment` changes the test's own environment: a value replaces the variable, none removes it.
inline ChildEnd run_zolk(std::vector<std::string> const& arguments,
                         std::map<std::string, std::optional<std::string>> const& environment,
                         std::filesystem::path const& error_file,
                         std::chrono::seconds limit = std::chrono::seconds(60))
{
    std::vector<std::string> texts{zolk_executable().string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string const variable(*entry);
        std::string const name = variable.substr(0, variable.find('='));
        if (!environment.contains(name))
            variables.push_back(variable);
    }
    for (auto const& [name, value] : environment) {
        if (value)
            variables.push_back(name + "=" + *value);
    }
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int const spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error(std::string("cannot start zolk: ") + std::strerror(spawned));

    ChildEnd end;
    auto const give_up = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (true) {
        pid_t const done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() > give_up) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (status != -1 && WIFEXITED(status))
        end.status = WEXITSTATUS(status);
    std::ifstream file(error_file);
    end.error_output.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return end;
}

}  // namespace zolk::testing
