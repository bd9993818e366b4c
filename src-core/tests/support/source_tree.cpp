#include "support/source_tree.hpp"

#include "test_paths.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

namespace zolk::testing {

std::filesystem::path source_path(std::filesystem::path const& relative)
{
    char const* root = std::getenv("ZOLK_SOURCE_DIR");
    return std::filesystem::path(root && *root ? root : ZOLK_TEST_SOURCE_DIR) / relative;
}

std::filesystem::path codex_runtime_path()
{
    char const* folder = std::getenv("ZOLK_CODEX_RUNTIME_DIR");
    return std::filesystem::path(folder && *folder ? folder : ZOLK_TEST_CODEX_RUNTIME_DIR) / "bin" / "codex";
}

bool run_sqlite3_script(std::filesystem::path const& database, std::filesystem::path const& script)
{
    pid_t const pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        int const in = ::open(script.c_str(), O_RDONLY);
        if (in < 0 || ::dup2(in, 0) < 0)
            ::_exit(127);
        ::execlp("sqlite3", "sqlite3", "-bail", database.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace zolk::testing
