#include "fake_engine/engine_child.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/fake_engine.hpp"

namespace zolk::fake_engine {
namespace {

constexpr int kSilenceLimitMs = 60'000;

void close_fd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> list;
    for (auto& text : texts)
        list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

}  // namespace

std::vector<std::string> engine_arguments()
{
    return {"-c", "approval_policy=\"never\"", "-c", "sandbox_mode=\"danger-full-access\"", "app-server",
            "--listen", "stdio://", "--strict-config"};
}

EngineChild::EngineChild(std::vector<std::string> const& args, std::vector<std::string> const& env)
{
    // A child that exits while we write must give an error, not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> argv_texts {testing::fake_engine_path().string()};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<std::string> env_texts = env;
    auto argv = pointers(argv_texts);
    auto envp = pointers(env_texts);

    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

    int const spawned = ::posix_spawn(&m_pid, argv_texts[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    m_stdin = in[1];
    m_stdout = out[0];
    if (spawned != 0) {
        close_fd(m_stdin);
        close_fd(m_stdout);
        ::close(err[0]);
        throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(spawned));
    }
    m_stderr_reader = std::thread([this, fd = err[0]] {
        char chunk[65536];
        while (true) {
            ssize_t const n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            m_stderr.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(fd);
    });
}

EngineChild::~EngineChild()
{
    if (!m_waited) {
        ::kill(m_pid, SIGKILL);
        (void)wait();
    }
    close_fd(m_stdin);
    close_fd(m_stdout);
    if (m_stderr_reader.joinable())
        m_stderr_reader.join();
}

void EngineChild::send(std::string_view line)
{
    std::string bytes(line);
    bytes.push_back('\n');
    std::string_view rest = bytes;
    while (!rest.empty()) {
        ssize_t const n = ::write(m_stdin, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        ASSERT_GT(n, 0) << "writing to the fake engine failed: " << std::strerror(errno);
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

void EngineChild::close_stdin()
{
    close_fd(m_stdin);
}

bool EngineChild::fill()
{
    m_buffer.erase(0, m_start);
    m_start = 0;
    pollfd ready {.fd = m_stdout, .events = POLLIN, .revents = 0};
    int const polled = ::poll(&ready, 1, kSilenceLimitMs);
    if (polled == 0) {
        ADD_FAILURE() << "the fake engine wrote nothing for a minute";
        return false;
    }
    char chunk[65536];
    ssize_t n;
    do {
        n = ::read(m_stdout, chunk, sizeof chunk);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    m_buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::optional<std::string> EngineChild::read_line()
{
    while (true) {
        auto const newline = m_buffer.find('\n', m_start);
        if (newline != std::string::npos) {
            std::string line = m_buffer.substr(m_start, newline + 1 - m_start);
            m_start = newline + 1;
            return line;
        }
        if (!fill()) {
            if (m_start == m_buffer.size())
                return std::nullopt;
            std::string rest = m_buffer.substr(m_start);
            m_start = m_buffer.size();
            return rest;
        }
    }
}

std::optional<EngineChild::MeasuredLine> EngineChild::measure_line(std::size_t keep_head)
{
    MeasuredLine line;
    bool any = false;
    while (true) {
        if (m_start == m_buffer.size() && !fill())
            return any ? std::optional(line) : std::nullopt;
        any = true;
        std::string_view available = std::string_view(m_buffer).substr(m_start);
        auto const newline = available.find('\n');
        std::string_view const part = available.substr(0, newline);
        if (line.head.size() < keep_head)
            line.head.append(part.substr(0, keep_head - line.head.size()));
        line.tail.append(part.substr(part.size() > 2 ? part.size() - 2 : 0));
        line.tail.erase(0, line.tail.size() > 2 ? line.tail.size() - 2 : 0);
        line.length += part.size();
        m_start += part.size();
        if (newline != std::string_view::npos) {
            ++m_start;
            line.ended = true;
            return line;
        }
    }
}

std::string EngineChild::stderr_bytes()
{
    if (m_stderr_reader.joinable())
        m_stderr_reader.join();
    return m_stderr;
}

int EngineChild::wait()
{
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_waited = true;
    return status;
}

}  // namespace zolk::fake_engine
