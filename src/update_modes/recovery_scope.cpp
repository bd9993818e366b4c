#include "update_modes/recovery_scope.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace zolk::desktop {

namespace {

// The components of a path; the empty ones that repeated or trailing separators leave are not components.
std::vector<std::string> components(std::filesystem::path const& path)
{
    std::vector<std::string> parts;
    for (auto const& part : path) {
        if (!part.empty())
            parts.push_back(part.native());
    }
    return parts;
}

std::optional<std::filesystem::path> absolute_variable(char const* name)
{
    char const* value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
        return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace

std::optional<std::filesystem::path> application_data_folder()
{
    if (auto const data_home = absolute_variable("XDG_DATA_HOME"))
        return *data_home / "com.velmorant.zolk";
    if (auto const home = absolute_variable("HOME"))
        return *home / ".local" / "share" / "com.velmorant.zolk";
    return std::nullopt;
}

bool recovery_path_in_scope(std::filesystem::path const& recovery_data,
                            std::filesystem::path const& application_data)
{
    if (!recovery_data.is_absolute() || !application_data.is_absolute())
        return false;
    auto const recovery = components(recovery_data);
    if (std::ranges::find(recovery, std::string("..")) != recovery.end())
        return false;
    auto const root = components(application_data);
    if (recovery.size() < root.size())
        return false;
    return std::equal(root.begin(), root.end(), recovery.begin());
}

}  // namespace zolk::desktop
