#include "single_instance/instance_channel.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace zolk::desktop {

namespace {

constexpr char const* kFolderName = "com.velmorant.zolk";

std::string channel_base_name(EditionIdentity const& edition)
{
    std::string name = "zolk-open-";
    for (char const c : edition.url_prog_id)
        name.push_back(c == '.' ? '-' : c);
    return name;
}

}  // namespace

std::filesystem::path default_instance_folder()
{
    if (char const* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
        return std::filesystem::path(runtime) / kFolderName;
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error || !temp.is_absolute())
        temp = "/tmp";
    return temp / (std::string(kFolderName) + "-" + std::to_string(::geteuid()));
}

InstanceChannelPaths instance_channel_paths(EditionIdentity const& edition, std::filesystem::path const& folder)
{
    std::string const base = channel_base_name(edition);
    return {folder, folder / (base + ".sock"), folder / (base + ".lock")};
}

Result<void> check_private_folder(std::filesystem::path const& folder, FolderUse use)
{
    if (use == FolderUse::CreateWhenMissing && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(io_error());
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return std::unexpected(io_error());
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 0077) != 0)
        return std::unexpected(io_error());
    return {};
}

}  // namespace zolk::desktop
