#include "engine_io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

extern char** environ;

namespace zolk::fake_engine {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kFillerChunk = 1024 * 1024;

// Standard output gone (the harness closed its end): nothing left to do for an engine.
constexpr int kStdoutLostExitCode = 1;

}  // namespace

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t const n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void Output::out(std::string_view bytes)
{
    if (m_stdout_closed)
        return;
    if (!write_all(STDOUT_FILENO, bytes))
        ::_exit(kStdoutLostExitCode);
}

void Output::err(std::string_view bytes)
{
    // A closed standard error must not end the engine: the harness may stop draining it at any time.
    (void)write_all(STDERR_FILENO, bytes);
}

void Output::line(Json const& message)
{
    std::string const text = compact(message) + "\n";
    std::lock_guard lock(m_lock);
    out(text);
}

void Output::raw(std::string_view bytes)
{
    std::lock_guard lock(m_lock);
    out(bytes);
}

void Output::huge_line(std::uint64_t bytes, std::optional<Json> const& id)
{
    std::lock_guard lock(m_lock);
    auto const [prefix, suffix] = huge_line_ends(id);
    out(prefix);
    std::uint64_t filler = bytes - prefix.size() - suffix.size();
    std::string const chunk(kFillerChunk, 'x');
    while (filler > 0) {
        auto const n = static_cast<std::size_t>(std::min<std::uint64_t>(filler, chunk.size()));
        out(std::string_view(chunk).substr(0, n));
        filler -= n;
    }
    out(suffix + "\n");
}

void Output::to_stderr(std::string_view bytes)
{
    std::lock_guard lock(m_lock);
    err(bytes);
}

void Output::stderr_flood(std::uint64_t bytes)
{
    static constexpr std::string_view kLine = "fake engine noise on standard error, line after line after line\n";
    std::string chunk;
    while (chunk.size() < kFillerChunk)
        chunk += kLine;
    std::lock_guard lock(m_lock);
    while (bytes > 0) {
        auto const n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, chunk.size()));
        err(std::string_view(chunk).substr(0, n));
        bytes -= n;
    }
}

void Output::close_stdout()
{
    std::lock_guard lock(m_lock);
    if (!m_stdout_closed)
        ::close(STDOUT_FILENO);
    m_stdout_closed = true;
}

std::optional<std::string> LineReader::next()
{
    std::size_t scanned = m_start;
    while (true) {
        auto const newline = m_buffer.find('\n', scanned);
        if (newline != std::string::npos) {
            std::string line = m_buffer.substr(m_start, newline - m_start);
            m_start = newline + 1;
            return line;
        }
        scanned = m_buffer.size();
        if (m_ended) {
            if (m_start == m_buffer.size())
                return std::nullopt;
            std::string line = m_buffer.substr(m_start);
            m_start = m_buffer.size();
            return line;
        }
        // Keep only the unread part before reading more.
        m_buffer.erase(0, m_start);
        scanned -= m_start;
        m_start = 0;
        char chunk[kReadChunk];
        ssize_t const n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            m_ended = true;
        else
            m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

FrameRecorder::FrameRecorder(FrameRecorder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

FrameRecorder& FrameRecorder::operator=(FrameRecorder&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

FrameRecorder::~FrameRecorder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::expected<FrameRecorder, std::string> FrameRecorder::open(std::filesystem::path const& file)
{
    FrameRecorder recorder;
    recorder.m_fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (recorder.m_fd < 0)
        return std::unexpected("cannot open the record file " + file.string() + ": " + std::strerror(errno));
    return recorder;
}

bool FrameRecorder::record(std::string_view line)
{
    if (m_fd < 0)
        return true;
    std::string bytes(line);
    bytes.push_back('\n');
    return write_all(m_fd, bytes);
}

bool write_launch_report(std::filesystem::path const& file, int argc, char** argv)
{
    Json report = Json::object();
    report["argv"] = Json::array();
    for (int i = 0; i < argc; ++i)
        report["argv"].push_back(argv[i]);
    report["env"] = Json::object();
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view const text(*entry);
        auto const equals = text.find('=');
        if (equals != std::string_view::npos)
            report["env"][std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
    }
    std::error_code ec;
    report["cwd"] = std::filesystem::current_path(ec).string();
    report["pid"] = static_cast<std::int64_t>(::getpid());

    int const fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool const written = write_all(fd, compact(report) + "\n");
    ::close(fd);
    return written;
}

}  // namespace zolk::fake_engine
