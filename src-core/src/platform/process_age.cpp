#include "platform/process_age.hpp"

#include <charconv>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace zolk::platform {

namespace {

// The start time field of /proc/self/stat: the 22nd field, counted after the command name, which sits in
// parentheses and may itself hold spaces and parentheses (so the last ")" ends it).
std::optional<std::uint64_t> start_ticks()
{
    std::ifstream in("/proc/self/stat");
    std::stringstream text;
    text << in.rdbuf();
    std::string const stat = text.str();
    auto const name_end = stat.rfind(')');
    if (name_end == std::string::npos)
        return std::nullopt;
    std::string_view rest = std::string_view(stat).substr(name_end + 1);
    // After the name: state (field 3) … starttime (field 22), so 19 fields to skip.
    for (int field = 3; field < 22; ++field) {
        auto const start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos)
            return std::nullopt;
        auto const end = rest.find(' ', start);
        if (end == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(end);
    }
    auto const start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return std::nullopt;
    rest.remove_prefix(start);
    std::uint64_t ticks = 0;
    auto const [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), ticks);
    if (error != std::errc{} || end == rest.data())
        return std::nullopt;
    return ticks;
}

}  // namespace

std::optional<std::int64_t> process_age_ms()
{
    auto const ticks = start_ticks();
    long const per_second = ::sysconf(_SC_CLK_TCK);
    timespec now{};
    if (!ticks || per_second <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return std::nullopt;
    std::int64_t const started_ms = static_cast<std::int64_t>(*ticks) * 1000 / per_second;
    std::int64_t const now_ms = static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
    return now_ms >= started_ms ? now_ms - started_ms : 0;
}

}  // namespace zolk::platform
