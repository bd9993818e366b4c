#include "server/incoming_request.hpp"

namespace zolk::server {

std::string_view request_path(std::string_view target)
{
    auto const scheme_end = target.find("://");
    if (!target.starts_with('/') && scheme_end != std::string_view::npos) {
        auto const path_start = target.find_first_of("/?", scheme_end + 3);
        target = path_start == std::string_view::npos ? std::string_view{} : target.substr(path_start);
    }
    target = target.substr(0, target.find('?'));
    return target.empty() ? std::string_view("/") : target;
}

std::string_view RouteContext::param(std::string_view name) const
{
    for (auto const& [key, value] : params) {
        if (key == name)
            return value;
    }
    return {};
}

}  // namespace zolk::server
