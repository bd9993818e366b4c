#include "foundation/json_state_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

#include "foundation/state_file.hpp"
#include "foundation/uuid.hpp"

namespace zolk {

namespace fs = std::filesystem;

namespace {

// One mutex per state file path for the whole process. Entries are never removed: a program touches a
// handful of these files, and removing an entry while another thread waits on it would be a race.
std::mutex& path_mutex(fs::path const& file)
{
    static std::mutex registry_mutex;
    static std::map<std::string, std::unique_ptr<std::mutex>> registry;

    std::error_code ec;
    fs::path key = fs::weakly_canonical(file, ec);
    if (ec)
        key = fs::absolute(file, ec).lexically_normal();

    std::lock_guard const guard(registry_mutex);
    auto& slot = registry[key.native()];
    if (!slot)
        slot = std::make_unique<std::mutex>();
    return *slot;
}

std::optional<Json> parse_object(std::string const& text)
{
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

}  // namespace

Result<StateFileLock> StateFileLock::acquire(fs::path const& file)
{
    std::unique_lock in_process(path_mutex(file));
    fs::path lock_path = file;
    lock_path += ".lock";
    int const fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::unexpected(io_error());
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return std::unexpected(io_error());
        }
    }
    return StateFileLock(std::move(in_process), fd);
}

StateFileLock::StateFileLock(std::unique_lock<std::mutex> in_process, int lock_fd)
    : m_in_process(std::move(in_process)), m_lock_fd(lock_fd)
{
}

StateFileLock::StateFileLock(StateFileLock&& other) noexcept
    : m_in_process(std::move(other.m_in_process)), m_lock_fd(std::exchange(other.m_lock_fd, -1))
{
}

StateFileLock::~StateFileLock()
{
    // Closing the descriptor drops the flock; the in-process mutex is released after, by its member.
    if (m_lock_fd >= 0)
        ::close(m_lock_fd);
}

std::optional<Json> read_json_object_file(fs::path const& file)
{
    auto const bytes = read_file_if_present(file);
    if (!bytes || !*bytes)
        return std::nullopt;
    return parse_object(**bytes);
}

Result<Json> take_json_object_for_rewrite(fs::path const& file)
{
    auto const bytes = read_file_if_present(file);
    if (bytes && !*bytes)
        return Json::object();
    if (bytes) {
        if (auto object = parse_object(**bytes))
            return std::move(*object);
    }
    fs::path aside = file;
    aside.replace_filename(file.stem().native() + ".corrupt-" + new_uuid_v4() + file.extension().native());
    if (::rename(file.c_str(), aside.c_str()) != 0)
        return std::unexpected(io_error());
    return Json::object();
}

}  // namespace zolk
