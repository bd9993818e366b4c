#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "debug_log/debug_log.hpp"
#include "debug_log/open_logs_folder.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::debug_log {
namespace {

namespace fs = std::filesystem;

std::string read_text(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits for a file the detached opener writes; the opener runs on its own, so only its effects can be awaited.
bool wait_for_file(fs::path const& path)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(path) && fs::file_size(path) > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Processes whose parent is this one, zombies included.
int count_children()
{
    int children = 0;
    std::error_code ec;
    for (auto const& entry : fs::directory_iterator("/proc", ec)) {
        auto const name = entry.path().filename().native();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::string const stat = read_text(entry.path() / "stat");
        auto const close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        // After the command's closing parenthesis: " <state> <ppid> ...".
        long ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %*c %ld", &ppid) == 1 && ppid == ::getpid())
            ++children;
    }
    return children;
}

TEST(OpenLogsFolder, CreatesTheFolderAndStartsTheOpenerInItsOwnSession)
{
    testing::TempDir dir;
    // An opener that reports the folder it was given and the session it runs in.
    auto const opener = dir / "opener.sh";
    std::ofstream(opener) << "#!/bin/sh\n"
                             "read -r _ _ _ _ _ sid _ < /proc/$$/stat\n"
                             "printf '%s\\n%s\\n' \"$1\" \"$sid\" > \"$1/opened.tmp\"\n"
                             "mv \"$1/opened.tmp\" \"$1/opened\"\n";
    fs::permissions(opener, fs::perms::owner_all);

    auto const answer = ZOLK_ASSERT_OK(open_logs_folder(dir.path(), opener.native()));
    auto const logs = logs_folder(dir.path());
    EXPECT_TRUE(json_strict_equal(answer, Json{{"opened", true}, {"path", logs.native()}}));
    struct stat st{};
    ASSERT_EQ(::stat(logs.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_TRUE(wait_for_file(logs / "opened"));
    auto const report = read_text(logs / "opened");
    auto const newline = report.find('\n');
    EXPECT_EQ(report.substr(0, newline), logs.native());
    EXPECT_NE(std::stol(report.substr(newline + 1)), static_cast<long>(::getsid(0)));

    // Once the opener ends it is reaped: no zombie stays behind.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (count_children() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(count_children(), 0);
}

TEST(OpenLogsFolder, RefusesWhenTheOpenerOrTheFolderIsUnavailable)
{
    testing::TempDir dir;
    EXPECT_TRUE(testing::is_error(open_logs_folder(dir.path(), "zolk-test-no-such-opener"), "open_failed", 500,
                                  "No se pudo abrir la carpeta de registros."));
    EXPECT_TRUE(fs::is_directory(logs_folder(dir.path())));

    std::ofstream(dir / "plain-file") << "x";
    EXPECT_TRUE(testing::is_error(open_logs_folder(dir / "plain-file", "true"), "io_error", 500, kIoErrorMessage));
}

}  // namespace
}  // namespace zolk::debug_log
