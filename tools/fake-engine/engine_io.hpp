// The fake engine's streams: lines read from standard input, writes to standard output and standard error, and
// the file that records every received line. Writes go straight to their descriptors, unbuffered, so that the
// bytes on both output streams come in the order of the scenario's steps.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "scenario.hpp"

namespace zolk::fake_engine {

// Writes every byte, retrying short writes and interruptions; false on any other failure.
[[nodiscard]] bool write_all(int fd, std::string_view bytes);

class Output {
public:
    // One JSON message as one compact line.
    void line(Json const& message);
    void raw(std::string_view bytes);
    // One line of exactly `bytes` bytes before its line feed, written in pieces so that it is never held whole.
    void huge_line(std::uint64_t bytes, std::optional<Json> const& id);
    void to_stderr(std::string_view bytes);
    // `bytes` bytes of text lines on standard error.
    void stderr_flood(std::uint64_t bytes);
    // Later writes to standard output are dropped: the harness sees its end of the pipe close.
    void close_stdout();

private:
    void out(std::string_view bytes);
    void err(std::string_view bytes);

    // Background steps write from threads of their own: each call writes its whole line or bytes under this lock.
    std::mutex m_lock;
    bool m_stdout_closed = false;
};

// Splits standard input into lines; the line feed is not part of a line.
class LineReader {
public:
    // The next line, or nothing once the input ended (or failed). A last line without a line feed counts.
    [[nodiscard]] std::optional<std::string> next();

private:
    std::string m_buffer;
    std::size_t m_start = 0;
    bool m_ended = false;
};

// Appends each received line, as it came and followed by a line feed, to a file the test reads back.
class FrameRecorder {
public:
    FrameRecorder() = default;
    FrameRecorder(FrameRecorder const&) = delete;
    FrameRecorder& operator=(FrameRecorder const&) = delete;
    FrameRecorder(FrameRecorder&& other) noexcept;
    FrameRecorder& operator=(FrameRecorder&& other) noexcept;
    ~FrameRecorder();

    [[nodiscard]] static std::expected<FrameRecorder, std::string> open(std::filesystem::path const& file);
    // False when the line could not be written, which makes the record useless.
    [[nodiscard]] bool record(std::string_view line);

private:
    int m_fd = -1;
};

// Appends one line to `file`: {"argv": [...], "cwd": "...", "env": {...}, "pid": n}.
[[nodiscard]] bool write_launch_report(std::filesystem::path const& file, int argc, char** argv);

}  // namespace zolk::fake_engine
