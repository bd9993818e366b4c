// The computer's time zone by its IANA name, as routines and the turn context write local times.
#pragma once

#include <filesystem>
#include <string>

namespace zolk::routines {

// The system's IANA time-zone name (from `TZ`, else the target of /etc/localtime, else /etc/timezone) when the
// time-zone database under /usr/share/zoneinfo holds it, else "UTC".
[[nodiscard]] std::string local_timezone_name();

// The same reading against a given system root and zone database, for tests; `tz` is the value of `TZ` when set.
[[nodiscard]] std::string local_timezone_name_in(std::filesystem::path const& etc, std::filesystem::path const& zoneinfo,
                                                 char const* tz);

}  // namespace zolk::routines
