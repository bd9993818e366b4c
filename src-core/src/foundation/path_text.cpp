#include "foundation/path_text.hpp"

#include <algorithm>

#include "foundation/utf8.hpp"

namespace zolk {

namespace {
constexpr std::string_view kVerbatimPrefix = "\\\\?\\";
}

std::string strip_verbatim_prefix(std::string_view path)
{
    while (path.starts_with(kVerbatimPrefix))
        path.remove_prefix(kVerbatimPrefix.size());
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    while (!out.empty() && out.back() == '/')
        out.pop_back();
    return out;
}

std::string normalize_verbatim_path(std::filesystem::path const& path)
{
    std::string text = to_valid_utf8(path.native());
    if (!text.starts_with(kVerbatimPrefix))
        return text;
    if (std::string_view(text).substr(kVerbatimPrefix.size()).starts_with("UNC"))
        return text;
    return text.substr(kVerbatimPrefix.size());
}

bool is_canonical_absolute_path(std::string_view path)
{
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos || !is_valid_utf8(path))
        return false;
    if (path == "/")
        return true;
    std::string_view rest = path.substr(1);
    while (true) {
        auto const slash = rest.find('/');
        auto const component = rest.substr(0, slash);
        if (component.empty() || component == "." || component == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        rest.remove_prefix(slash + 1);
    }
}

std::vector<std::string_view> split_request_path(std::string_view path)
{
    std::vector<std::string_view> segments;
    while (true) {
        auto const slash = path.find('/');
        segments.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos)
            return segments;
        path.remove_prefix(slash + 1);
    }
}

}  // namespace zolk
