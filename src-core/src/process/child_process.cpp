#include "process/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>

namespace zolk::process {

namespace {

using platform::UniqueFd;

// The C library's <sys/pidfd.h> of this release declares its functions without C linkage, so C++ cannot link
// them; the system calls are made directly.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)); }

int send_pidfd_signal(int pidfd, int signal)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0U));
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool valid_options(SpawnOptions const& options)
{
    if (options.program.empty() || has_nul(options.program.native()))
        return false;
    if (options.working_folder && (options.working_folder->empty() || has_nul(options.working_folder->native())))
        return false;
    if (std::ranges::any_of(options.arguments, has_nul))
        return false;
    return std::ranges::none_of(options.environment, [](EnvironmentVariable const& variable) {
        return variable.name.empty() || variable.name.find('=') != std::string::npos || has_nul(variable.name) ||
               has_nul(variable.value);
    });
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

bool open_pipe(Pipe& pipe)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pipe.read.reset(fds[0]);
    pipe.write.reset(fds[1]);
    return true;
}

// A script run from a descriptor is read by its interpreter through /dev/fd/N, which needs N to survive exec.
bool starts_with_shebang(int fd)
{
    char head[2] = {};
    return ::pread(fd, head, sizeof head, 0) == 2 && head[0] == '#' && head[1] == '!';
}

// Everything the child needs, prepared before fork: after it only async-signal-safe calls may run.
struct ChildPlan {
    pid_t parent = -1;
    bool new_group = true;
    int stdin_read = -1;
    int stdout_write = -1;
    int stderr_write = -1;
    int report_write = -1;
    int program_fd = -1;
    bool keep_program_fd = false;
    char const* program = nullptr;
    char const* working_folder = nullptr;
    bool set_mask = false;
    mode_t mask = 0;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
};

[[noreturn]] void child_fail(int report, int error)
{
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// Moves a descriptor that sits on 0, 1 or 2 out of the way of the standard streams.
int above_standard_streams(int fd, int report)
{
    if (fd < 0 || fd > 2)
        return fd;
    int const moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0)
        child_fail(report, errno);
    return moved;
}

[[noreturn]] void run_child(ChildPlan plan)
{
    if (plan.new_group && ::setpgid(0, 0) != 0)
        child_fail(plan.report_write, errno);
    // The death signal is armed before the parent is checked: had the parent died in between, the child has
    // already been re-parented and would never get the signal, so it leaves on its own.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        child_fail(plan.report_write, errno);
    if (::getppid() != plan.parent)
        ::_exit(127);

    sigset_t none;
    sigemptyset(&none);
    (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults{};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            (void)::sigaction(signal, &defaults, nullptr);  // the C library's reserved signals refuse; fine
    }

    plan.report_write = above_standard_streams(plan.report_write, plan.report_write);
    plan.stdin_read = above_standard_streams(plan.stdin_read, plan.report_write);
    plan.stdout_write = above_standard_streams(plan.stdout_write, plan.report_write);
    plan.stderr_write = above_standard_streams(plan.stderr_write, plan.report_write);
    plan.program_fd = above_standard_streams(plan.program_fd, plan.report_write);
    if (::dup2(plan.stdin_read, 0) < 0 || ::dup2(plan.stdout_write, 1) < 0 || ::dup2(plan.stderr_write, 2) < 0)
        child_fail(plan.report_write, errno);
    // Descriptors some library opened without close-on-exec must not reach the child either (one could be
    // another child's pipe and keep it from ever seeing end of file). Best effort on kernels without it.
    (void)::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (plan.keep_program_fd && ::fcntl(plan.program_fd, F_SETFD, 0) != 0)
        child_fail(plan.report_write, errno);

    if (plan.working_folder != nullptr && ::chdir(plan.working_folder) != 0)
        child_fail(plan.report_write, errno);
    if (plan.set_mask)
        (void)::umask(plan.mask);

    if (plan.program_fd >= 0)
        ::execveat(plan.program_fd, "", plan.argv, plan.envp, AT_EMPTY_PATH);
    else
        ::execve(plan.program, plan.argv, plan.envp);
    child_fail(plan.report_write, errno);
}

// Reads the child's report: nothing (end of file once exec closed the pipe) or the errno of its failure.
std::optional<int> read_child_report(int fd)
{
    int error = 0;
    std::size_t got = 0;
    while (got < sizeof error) {
        auto const n = ::read(fd, reinterpret_cast<char*>(&error) + got, sizeof error - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got == 0)
        return std::nullopt;
    return got == sizeof error ? error : EIO;
}

void wait_pid_retrying(pid_t pid)
{
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

ExitStatus status_from(siginfo_t const& info)
{
    if (info.si_code == CLD_EXITED)
        return ExitStatus::exited(info.si_status);
    return ExitStatus::signaled(info.si_status);
}

}  // namespace

Result<ChildProcess> ChildProcess::spawn(SpawnOptions const& options)
{
    if (!valid_options(options))
        return std::unexpected(io_error());

    std::vector<std::string> arguments;
    arguments.reserve(options.arguments.size() + 1);
    arguments.push_back(options.program.native());
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> environment;
    environment.reserve(options.environment.size());
    for (auto const& variable : options.environment)
        environment.push_back(variable.name + "=" + variable.value);
    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> out;
        out.reserve(texts.size() + 1);
        for (auto& text : texts)
            out.push_back(text.data());
        out.push_back(nullptr);
        return out;
    };
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);

    Pipe in;
    Pipe out;
    Pipe err;
    Pipe report;
    if (!open_pipe(in) || !open_pipe(out) || !open_pipe(err) || !open_pipe(report))
        return std::unexpected(io_error());

    ChildPlan const plan{
        .parent = ::getpid(),
        .new_group = options.group == ProcessGroup::New,
        .stdin_read = in.read.get(),
        .stdout_write = out.write.get(),
        .stderr_write = err.write.get(),
        .report_write = report.write.get(),
        .program_fd = options.program_fd,
        .keep_program_fd = options.program_fd >= 0 && starts_with_shebang(options.program_fd),
        .program = options.program.c_str(),
        .working_folder = options.working_folder ? options.working_folder->c_str() : nullptr,
        .set_mask = options.file_mode_mask.has_value(),
        .mask = options.file_mode_mask.value_or(0),
        .argv = argv.data(),
        .envp = envp.data(),
    };

    pid_t const pid = ::fork();
    if (pid < 0)
        return std::unexpected(io_error());
    if (pid == 0)
        run_child(plan);

    in.read.reset();
    out.write.reset();
    err.write.reset();
    report.write.reset();
    if (read_child_report(report.read.get())) {
        wait_pid_retrying(pid);
        return std::unexpected(io_error());
    }
    // The child cannot have been released yet (only this object waits for it), so its number still names it.
    UniqueFd pidfd(open_pidfd(pid));
    if (!pidfd) {
        if (plan.new_group)
            (void)::kill(-pid, SIGKILL);
        (void)::kill(pid, SIGKILL);
        wait_pid_retrying(pid);
        return std::unexpected(io_error());
    }
    return ChildProcess(pid, std::move(pidfd), plan.new_group, std::move(in.write), std::move(out.read),
                        std::move(err.read));
}

ChildProcess::ChildProcess(pid_t pid, UniqueFd pidfd, bool own_group, UniqueFd in, UniqueFd out, UniqueFd err)
    : m_pid(pid),
      m_pidfd(std::move(pidfd)),
      m_own_group(own_group),
      m_stdin(std::move(in)),
      m_stdout(std::move(out)),
      m_stderr(std::move(err))
{
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_pidfd(std::move(other.m_pidfd)),
      m_own_group(other.m_own_group),
      m_stdin(std::move(other.m_stdin)),
      m_stdout(std::move(other.m_stdout)),
      m_stderr(std::move(other.m_stderr)),
      m_status(std::exchange(other.m_status, std::nullopt))
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        kill_and_release();
        m_pid = std::exchange(other.m_pid, -1);
        m_pidfd = std::move(other.m_pidfd);
        m_own_group = other.m_own_group;
        m_stdin = std::move(other.m_stdin);
        m_stdout = std::move(other.m_stdout);
        m_stderr = std::move(other.m_stderr);
        m_status = std::exchange(other.m_status, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess() { kill_and_release(); }

Result<std::optional<ExitStatus>> ChildProcess::wait_for_exit(std::optional<std::chrono::milliseconds> timeout)
{
    if (m_status || !m_pidfd)
        return m_status;
    using Clock = std::chrono::steady_clock;
    auto const deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
    for (;;) {
        int wait_ms = -1;
        if (timeout) {
            auto const left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            wait_ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30));
        }
        pollfd ready{.fd = m_pidfd.get(), .events = POLLIN, .revents = 0};
        int const polled = ::poll(&ready, 1, wait_ms);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled < 0)
            return std::unexpected(io_error());
        if (polled == 0)
            return std::optional<ExitStatus>{};
        break;
    }
    // WNOWAIT: the ended child stays unreleased, so its number keeps naming its group until kill_and_release.
    siginfo_t info{};
    while (::waitid(P_PIDFD, static_cast<id_t>(m_pidfd.get()), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR)
            return std::unexpected(io_error());
    }
    if (info.si_pid == 0)
        return std::optional<ExitStatus>{};
    m_status = status_from(info);
    return m_status;
}

void ChildProcess::kill()
{
    if (!m_pidfd)
        return;
    (void)send_pidfd_signal(m_pidfd.get(), SIGKILL);
    if (m_own_group)
        (void)::kill(-m_pid, SIGKILL);
}

Result<ExitStatus> ChildProcess::stop(std::chrono::milliseconds grace)
{
    if (!m_pidfd) {
        if (m_status)
            return *m_status;
        return std::unexpected(io_error());
    }
    if (grace > std::chrono::milliseconds::zero())
        (void)wait_for_exit(grace);  // a failed wait only shortens the grace
    kill();
    return release();
}

Result<ExitStatus> ChildProcess::release()
{
    siginfo_t info{};
    int const waited = [&] {
        for (;;) {
            if (::waitid(P_PIDFD, static_cast<id_t>(m_pidfd.get()), &info, WEXITED) == 0)
                return 0;
            if (errno != EINTR)
                return -1;
        }
    }();
    m_pidfd.reset();
    if (waited != 0)
        return std::unexpected(io_error());
    m_status = status_from(info);
    return *m_status;
}

void ChildProcess::kill_and_release() noexcept
{
    if (!m_pidfd)
        return;
    kill();
    (void)release();
}

}  // namespace zolk::process
