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

}  // namespace zolk
