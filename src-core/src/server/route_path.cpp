#include "server/route_path.hpp"

#include <algorithm>

#include "foundation/uuid.hpp"

namespace zolk::server {

namespace {

constexpr std::size_t kMaxPlainSegmentBytes = 40;

bool is_plain_segment_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

bool is_identifier_like(std::string_view segment)
{
    return segment.size() > kMaxPlainSegmentBytes || is_uuid_text(segment) ||
           !std::all_of(segment.begin(), segment.end(), is_plain_segment_char);
}

}  // namespace

std::string path_before_query(std::string_view path)
{
    path = path.substr(0, std::min(path.find_first_of("?#"), path.size()));
    std::string route;
    route.reserve(path.size());
    for (;;) {
        auto const slash = path.find('/');
        auto const segment = path.substr(0, slash);
        route += is_identifier_like(segment) ? std::string_view(":id") : segment;
        if (slash == std::string_view::npos)
            break;
        route += '/';
        path.remove_prefix(slash + 1);
    }
    return route;
}

}  // namespace zolk::server
