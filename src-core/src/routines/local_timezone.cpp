#include "routines/local_timezone.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace zolk::routines {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kZoneinfoMarker = "zoneinfo/";

// A name the database can answer for: relative, no "..", only the characters zone names use, and a regular file
// of the database.
bool known_zone(fs::path const& zoneinfo, std::string_view name)
{
    if (name.empty() || name.size() > 128 || name.front() == '/' || name.find("..") != std::string_view::npos)
        return false;
    for (char c : name) {
        bool const allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '/' || c == '_' || c == '-' || c == '+';
        if (!allowed)
            return false;
    }
    std::error_code ec;
    return fs::is_regular_file(zoneinfo / name, ec);
}

// The zone named by a path into a zone database ("/usr/share/zoneinfo/Europe/Madrid" gives "Europe/Madrid").
std::optional<std::string> zone_of_path(std::string_view path)
{
    auto const at = path.rfind(kZoneinfoMarker);
    if (at == std::string_view::npos)
        return std::nullopt;
    return std::string(path.substr(at + kZoneinfoMarker.size()));
}

}  // namespace

std::string local_timezone_name_in(fs::path const& etc, fs::path const& zoneinfo, char const* tz)
{
    std::vector<std::string> candidates;
    if (tz && *tz) {
        std::string_view value(tz);
        if (value.front() == ':')
            value.remove_prefix(1);
        if (auto zone = zone_of_path(value))
            candidates.push_back(std::move(*zone));
        candidates.emplace_back(value);
    }
    std::error_code ec;
    auto const link = fs::read_symlink(etc / "localtime", ec);
    if (!ec) {
        if (auto zone = zone_of_path(link.string()))
            candidates.push_back(std::move(*zone));
    }
    std::ifstream timezone_file(etc / "timezone");
    std::string line;
    if (std::getline(timezone_file, line))
        candidates.push_back(line);
    for (auto const& candidate : candidates) {
        if (known_zone(zoneinfo, candidate))
            return candidate;
    }
    return "UTC";
}

std::string local_timezone_name()
{
    return local_timezone_name_in("/etc", "/usr/share/zoneinfo", std::getenv("TZ"));
}

}  // namespace zolk::routines
