#include "foundation/state_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/uuid.hpp"

namespace zolk {

namespace fs = std::filesystem;

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor const&) = delete;
    FileDescriptor& operator=(FileDescriptor const&) = delete;
    ~FileDescriptor() { close(); }
    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }
    bool close()
    {
        if (m_fd < 0)
            return true;
        int const fd = std::exchange(m_fd, -1);
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

fs::path temp_sibling(fs::path const& target, TempName temp_name)
{
    fs::path temp = target;
    switch (temp_name) {
    case TempName::AppendTmp:
        temp += ".tmp";
        break;
    case TempName::StemUuid:
        temp.replace_filename(target.stem().native() + "." + new_uuid_v4() + ".tmp");
        break;
    case TempName::StemTmp:
        temp.replace_filename(target.stem().native() + ".tmp");
        break;
    }
    return temp;
}

bool fsync_folder(fs::path const& folder)
{
    FileDescriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.valid() && ::fsync(dir.get()) == 0;
}

}  // namespace

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto const written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

Result<void> write_file_atomically(fs::path const& target, std::string_view bytes, TempName temp_name)
{
    fs::path const temp = temp_sibling(target, temp_name);
    FileDescriptor file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file.valid())
        return std::unexpected(io_error());
    // A temporary left by an interrupted write keeps its old mode when reopened; the target must be 0600.
    bool ok = ::fchmod(file.get(), 0600) == 0;
    ok = ok && write_all(file.get(), bytes) && ::fsync(file.get()) == 0;
    ok = file.close() && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return std::unexpected(io_error());
    }
    // The data is in place once renamed; a folder that refuses fsync only weakens durability, so it is not
    // reported as a failed write.
    (void)fsync_folder(target.parent_path());
    return {};
}

Result<void> create_private_dirs(fs::path const& folder)
{
    std::error_code ec;
    fs::path current;
    for (auto const& part : folder) {
        current /= part;
        if (fs::is_directory(current, ec))
            continue;
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(io_error());
        if (!fs::is_directory(current, ec))
            return std::unexpected(io_error());
    }
    return {};
}

Result<std::optional<std::string>> read_file_if_present(fs::path const& path)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        if (errno == ENOENT)
            return std::optional<std::string>{};
        return std::unexpected(io_error());
    }
    std::string out;
    char buffer[64 * 1024];
    for (;;) {
        auto const got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(io_error());
        }
        if (got == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return std::optional<std::string>(std::move(out));
}

}  // namespace zolk
