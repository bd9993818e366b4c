#include "process/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>

#include "foundation/state_file.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::process {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous bound for waits that should end at once; it only keeps a broken build from hanging.
constexpr auto kPatience = 20s;

SpawnOptions shell(std::string script, std::vector<EnvironmentVariable> environment = {})
{
    return SpawnOptions{.program = "/bin/sh", .arguments = {"-c", std::move(script)},
                        .environment = std::move(environment)};
}

// Everything up to end of file; nothing when the writers keep it open longer than kPatience.
std::optional<std::string> read_to_end(int fd)
{
    auto const deadline = std::chrono::steady_clock::now() + kPatience;
    std::string out;
    for (;;) {
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left <= 0ms)
            return std::nullopt;
        pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        auto const got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return out;
        out.append(buffer, static_cast<std::size_t>(got));
    }
}

void write_program(fs::path const& path, std::string const& text)
{
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
}

TEST(ChildProcess, CarriesDataThroughAllThreePipesAndReportsTheExitCode)
{
    auto child =
        ZOLK_ASSERT_OK(ChildProcess::spawn(shell(R"(read line; echo "out:$line"; echo "err:$line" >&2; exit 3)")));
    auto in = child.take_stdin();
    auto out = child.take_stdout();
    auto err = child.take_stderr();
    EXPECT_FALSE(child.take_stdin().valid());  // handed out once

    ASSERT_TRUE(write_all(in.get(), "hello\n"));
    in.reset();
    EXPECT_EQ(read_to_end(out.get()), "out:hello\n");
    EXPECT_EQ(read_to_end(err.get()), "err:hello\n");
    EXPECT_EQ(ZOLK_ASSERT_OK(child.wait_for_exit(std::nullopt)), ExitStatus::exited(3));
    EXPECT_EQ(ZOLK_ASSERT_OK(child.stop(0ms)), ExitStatus::exited(3));
}

TEST(ChildProcess, StartsWithExactlyTheGivenEnvironmentFolderAndMask)
{
    testing::TempDir dir;
    auto env_child = ZOLK_ASSERT_OK(ChildProcess::spawn(SpawnOptions{
        .program = "/usr/bin/env",
        .environment = {{"A", "1"}, {"B", "two words"}, {"EMPTY", ""}, {"A_AGAIN", "x=y"}},
    }));
    auto env_out = env_child.take_stdout();
    EXPECT_EQ(read_to_end(env_out.get()), "A=1\nB=two words\nEMPTY=\nA_AGAIN=x=y\n");

    auto shell_options = shell("pwd -P; umask");
    shell_options.working_folder = dir.path();
    shell_options.file_mode_mask = 027;
    auto shell_child = ZOLK_ASSERT_OK(ChildProcess::spawn(shell_options));
    auto shell_out = shell_child.take_stdout();
    EXPECT_EQ(read_to_end(shell_out.get()), fs::canonical(dir.path()).native() + "\n0027\n");
}

TEST(ChildProcess, RefusesToStartWhatCannotRun)
{
    testing::TempDir dir;
    std::ofstream(dir / "not-executable") << "#!/bin/sh\n";
    struct Case {
        char const* what;
        SpawnOptions options;
    };
    std::vector<Case> cases;
    cases.push_back({"a missing program", SpawnOptions{.program = dir / "missing"}});
    cases.push_back({"a file without execute permission", SpawnOptions{.program = dir / "not-executable"}});
    cases.push_back({"a missing working folder", SpawnOptions{.program = "/bin/true", .working_folder = dir / "nope"}});
    cases.push_back({"a variable name holding =", SpawnOptions{.program = "/bin/true", .environment = {{"A=B", "c"}}}});
    cases.push_back({"an argument holding NUL", SpawnOptions{.program = "/bin/true",
                                                             .arguments = {std::string("a\0b", 3)}}});
    for (auto const& c : cases)
        EXPECT_TRUE(testing::is_error(ChildProcess::spawn(c.options), "io_error", 500, kIoErrorMessage)) << c.what;
}

TEST(ChildProcess, RunsTheFileOfTheDescriptorEvenAfterItsNameWasReplaced)
{
    testing::TempDir dir;
    fs::path const program = dir / "program";
    // A script (run by its interpreter through the descriptor) and a compiled program.
    write_program(program, "#!/bin/sh\necho first \"$@\"\n");
    auto script = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(script, 0);
    platform::UniqueFd script_fd(script);
    write_program(dir / "replacement", "#!/bin/sh\necho second\n");
    fs::rename(dir / "replacement", program);

    auto child = ZOLK_ASSERT_OK(ChildProcess::spawn(
        SpawnOptions{.program = program, .program_fd = script_fd.get(), .arguments = {"arg"}}));
    auto out = child.take_stdout();
    EXPECT_EQ(read_to_end(out.get()), "first arg\n");

    platform::UniqueFd echo_fd(::open("/bin/echo", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(echo_fd.valid());
    auto echo = ZOLK_ASSERT_OK(ChildProcess::spawn(
        SpawnOptions{.program = program, .program_fd = echo_fd.get(), .arguments = {"from", "echo"}}));
    auto echo_out = echo.take_stdout();
    EXPECT_EQ(read_to_end(echo_out.get()), "from echo\n");
}

TEST(ChildProcess, StopKillsTheWholeGroupIncludingGrandchildren)
{
    // The background sleep holds the output pipe too: end of file means both it and the shell are gone.
    auto child = ZOLK_ASSERT_OK(ChildProcess::spawn(shell("sleep 1000 & echo started; wait")));
    auto out = child.take_stdout();
    char buffer[8] = {};
    ASSERT_EQ(::read(out.get(), buffer, 8), 8);
    EXPECT_EQ(ZOLK_ASSERT_OK(child.stop(0ms)), ExitStatus::signaled(SIGKILL));
    EXPECT_EQ(read_to_end(out.get()), "");
    EXPECT_EQ(child.pidfd(), -1);
    EXPECT_EQ(ZOLK_ASSERT_OK(child.stop(0ms)), ExitStatus::signaled(SIGKILL));  // a second stop changes nothing
}

TEST(ChildProcess, DroppingTheHandleKillsTheGroup)
{
    platform::UniqueFd out;
    {
        auto child = ZOLK_ASSERT_OK(ChildProcess::spawn(shell("sleep 1000 & echo started; wait")));
        out = child.take_stdout();
        char buffer[8] = {};
        ASSERT_EQ(::read(out.get(), buffer, 8), 8);
    }
    EXPECT_EQ(read_to_end(out.get()), "");
}

TEST(ChildProcess, StopLeavesAChildThatEndsWithinTheGraceUnkilled)
{
    auto polite = ZOLK_ASSERT_OK(ChildProcess::spawn(shell("cat >/dev/null; exit 5")));
    polite.take_stdin().reset();
    EXPECT_EQ(ZOLK_ASSERT_OK(polite.stop(kPatience)), ExitStatus::exited(5));

    auto stubborn = ZOLK_ASSERT_OK(ChildProcess::spawn(shell("exec sleep 1000")));
    stubborn.take_stdin().reset();
    EXPECT_EQ(ZOLK_ASSERT_OK(stubborn.wait_for_exit(10ms)), std::nullopt);
    EXPECT_EQ(ZOLK_ASSERT_OK(stubborn.stop(10ms)), ExitStatus::signaled(SIGKILL));
}

TEST(ChildProcess, DiesWhenTheProcessThatStartedItDies)
{
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    pid_t const middle = ::fork();
    ASSERT_GE(middle, 0);
    if (middle == 0) {
        // The middle process starts a child, reports its pid and waits to be killed without cleaning up.
        auto child = ChildProcess::spawn(shell("exec sleep 1000"));
        pid_t const pid = child ? child->pid() : -1;
        (void)::write(report[1], &pid, sizeof pid);
        for (;;)
            ::pause();
    }
    ::close(report[1]);
    pid_t grandchild = -1;
    ASSERT_EQ(::read(report[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
    ::close(report[0]);
    ASSERT_GT(grandchild, 0);
    // Its number still names it: the middle process, its parent, has not released it.
    platform::UniqueFd watch(static_cast<int>(::syscall(SYS_pidfd_open, grandchild, 0U)));
    ASSERT_TRUE(watch.valid());

    ASSERT_EQ(::kill(middle, SIGKILL), 0);
    ASSERT_EQ(::waitpid(middle, nullptr, 0), middle);
    pollfd ready{.fd = watch.get(), .events = POLLIN, .revents = 0};
    EXPECT_EQ(::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())), 1);
}

TEST(ChildProcess, WritingToAChildThatEndedFailsWithoutEndingTheProgram)
{
    ignore_sigpipe_once();
    auto child = ZOLK_ASSERT_OK(ChildProcess::spawn(shell("exit 0")));
    auto in = child.take_stdin();
    EXPECT_EQ(ZOLK_ASSERT_OK(child.wait_for_exit(std::nullopt)), ExitStatus::exited(0));
    errno = 0;
    EXPECT_EQ(::write(in.get(), "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
}

TEST(ChildProcess, DoesNotHandTheIgnoredSigpipeOn)
{
    ignore_sigpipe_once();
    // `yes` writes until its reader goes away; with SIGPIPE at its default it dies of it.
    auto child = ZOLK_ASSERT_OK(ChildProcess::spawn(SpawnOptions{.program = "/usr/bin/yes"}));
    child.take_stdout().reset();
    EXPECT_EQ(ZOLK_ASSERT_OK(child.wait_for_exit(std::nullopt)), ExitStatus::signaled(SIGPIPE));
}

}  // namespace
}  // namespace zolk::process
