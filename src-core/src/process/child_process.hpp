// A child process with its three standard streams on pipes, started from an explicit environment, tied to the
// program's life and ended with everything it started.
//
// The child runs in a process group of its own (unless asked otherwise) and gets SIGKILL when the thread that
// started it ends (PR_SET_PDEATHSIG follows the starting *thread*, not the process: start children from a
// thread that lives as long as they should, such as the runtime's pool threads). The parent side keeps a pidfd.
// The child is released ("reaped") only by this object, after the whole group has been killed; until then the
// leader's number stays taken, so a group kill can never reach an unrelated group that reused the number.
// Nothing else in the program may wait for children it did not start (no waitpid(-1)).
//
// A ChildProcess is used from one thread at a time. Dropping one that was not stopped kills its group and
// releases it: a child never outlives its handle.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/result.hpp"
#include "platform/unique_fd.hpp"
#include "process/environment.hpp"

namespace zolk::process {

enum class ProcessGroup {
    Inherit,  // stays in the program's group; a kill reaches the child alone
    New,      // leads a group of its own; a kill reaches it and everything it started that stayed in the group
};

struct SpawnOptions {
    // The file to run, used as given (never looked up on PATH); also the child's argv[0].
    std::filesystem::path program;
    // When not -1, an open descriptor of the file to run (read access is enough; it stays the caller's). The
    // child runs exactly that file, so a file checked through the descriptor cannot be swapped by a rename
    // before it starts. A script ("#!") run this way keeps the descriptor open for its interpreter.
    int program_fd = -1;
    // argv[1] onwards.
    std::vector<std::string> arguments;
    // The child's whole environment, in this order; nothing of the program's own is passed on.
    std::vector<EnvironmentVariable> environment;
    // The child's working folder; the program's own when none.
    std::optional<std::filesystem::path> working_folder;
    ProcessGroup group = ProcessGroup::New;
    // The child's file-creation mask (umask); the program's own when none.
    std::optional<mode_t> file_mode_mask;
};

struct ExitStatus {
    enum class Kind : std::uint8_t {
        Exited,    // returned or called exit; `value` is the exit code
        Signaled,  // ended by a signal; `value` is its number
    };
    Kind kind = Kind::Exited;
    int value = 0;

    bool operator==(ExitStatus const&) const = default;
    [[nodiscard]] static ExitStatus exited(int code) { return {Kind::Exited, code}; }
    [[nodiscard]] static ExitStatus signaled(int signal) { return {Kind::Signaled, signal}; }
};

class ChildProcess {
public:
    // Starts the child with its standard input, output and error on three new pipes (every descriptor of the
    // parent's side close-on-exec). Signal dispositions and the signal mask start at their defaults in the
    // child, so a program that ignores SIGPIPE does not hand that on. Returns once the program runs.
    // Errors: io_error (a text with a NUL byte or an environment name that is empty or holds "=", no pipes or
    // pidfd to spare, fork failed, or the child could not run the program: missing, not executable, bad
    // working folder).
    [[nodiscard]] static Result<ChildProcess> spawn(SpawnOptions const& options);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(ChildProcess const&) = delete;
    ChildProcess& operator=(ChildProcess const&) = delete;
    // Kills the group and releases the child unless that was done already; blocks until it is gone.
    ~ChildProcess();

    [[nodiscard]] pid_t pid() const { return m_pid; }
    // Readable once the child has ended: what an event loop waits on. -1 once the child was released.
    [[nodiscard]] int pidfd() const { return m_pidfd.get(); }

    // The parent's ends of the standard streams: the write end of the child's input, the read ends of its
    // output and error. Each is handed out once; later calls give an empty descriptor.
    [[nodiscard]] platform::UniqueFd take_stdin() { return std::move(m_stdin); }
    [[nodiscard]] platform::UniqueFd take_stdout() { return std::move(m_stdout); }
    [[nodiscard]] platform::UniqueFd take_stderr() { return std::move(m_stderr); }

    // Waits at most `timeout` (without limit when none) for the child to end; its status then, nothing while
    // it still runs. The ended child is not released, so its group stays addressable for kill().
    // Errors: io_error (the wait itself failed).
    [[nodiscard]] Result<std::optional<ExitStatus>> wait_for_exit(
        std::optional<std::chrono::milliseconds> timeout);

    // SIGKILL to the child and, when it leads its own group, to every process in that group. Does nothing
    // once the child was released.
    void kill();

    // Ends the child: gives it `grace` to end by itself (a caller asking for that closes its input first),
    // then kills its group whether or not the child ended, and releases it. Zero grace kills at once.
    // Errors: io_error (the child could not be waited for; it is considered released all the same).
    [[nodiscard]] Result<ExitStatus> stop(std::chrono::milliseconds grace);

private:
    ChildProcess(pid_t pid, platform::UniqueFd pidfd, bool own_group, platform::UniqueFd in,
                 platform::UniqueFd out, platform::UniqueFd err);

    [[nodiscard]] Result<ExitStatus> release();
    void kill_and_release() noexcept;

    pid_t m_pid = -1;
    platform::UniqueFd m_pidfd;  // valid until the child is released
    bool m_own_group = false;
    platform::UniqueFd m_stdin;
    platform::UniqueFd m_stdout;
    platform::UniqueFd m_stderr;
    std::optional<ExitStatus> m_status;  // known once the child has ended
};

}  // namespace zolk::process
