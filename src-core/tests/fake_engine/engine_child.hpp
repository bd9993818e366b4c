// The fake engine started as a real child process with its three standard streams piped, for these tests only
// (the harness starts engines through its own process module). Standard error is drained on a thread from the
// start, so a child that floods it never blocks.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zolk::fake_engine {

// The real engine's argument list, as the harness passes it.
std::vector<std::string> engine_arguments();

class EngineChild {
public:
    // Starts the fake engine with `args` (after the program name) and exactly the environment `env`
    // ("NAME=value" entries).
    EngineChild(std::vector<std::string> const& args, std::vector<std::string> const& env);
    EngineChild(EngineChild const&) = delete;
    EngineChild& operator=(EngineChild const&) = delete;
    // Kills the child if it still runs.
    ~EngineChild();

    // Writes `line` and a line feed to the child's standard input.
    void send(std::string_view line);
    void close_stdin();

    // The next line of standard output with its line feed, or what came before the output ended without one;
    // nothing once the output ended. Gives up (and fails the test) after a minute of silence.
    [[nodiscard]] std::optional<std::string> read_line();

    struct MeasuredLine {
        std::uint64_t length = 0;  // bytes before the line feed
        std::string head;          // the first bytes, as many as asked
        std::string tail;          // the last two bytes before the line feed
        bool ended = false;        // a line feed came
    };
    // Reads one line without holding it: counts its bytes and keeps only its ends.
    [[nodiscard]] std::optional<MeasuredLine> measure_line(std::size_t keep_head);

    // Everything the child wrote on standard error, once it closed it.
    [[nodiscard]] std::string stderr_bytes();
    // The raw wait status.
    [[nodiscard]] int wait();

    [[nodiscard]] pid_t pid() const { return m_pid; }

private:
    // Refills the read buffer; false at end of output.
    bool fill();

    pid_t m_pid = -1;
    bool m_waited = false;
    int m_stdin = -1;
    int m_stdout = -1;
    std::string m_buffer;
    std::size_t m_start = 0;
    std::string m_stderr;
    std::thread m_stderr_reader;
};

}  // namespace zolk::fake_engine
