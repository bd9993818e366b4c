#include "server/media_types.hpp"

#include <array>
#include <utility>

namespace zolk::server {

namespace {

// Extensions in lower case; kept short on purpose: the interface's own kinds of file and the usual neighbours.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kMediaTypes{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"txt", "text/plain; charset=utf-8"},
    {"md", "text/markdown; charset=utf-8"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"woff2", "font/woff2"},
    {"woff", "font/woff"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"wasm", "application/wasm"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
}};

bool equals_lower(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

}  // namespace

std::string_view media_type_for_name(std::string_view name)
{
    auto const slash = name.rfind('/');
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    auto const dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return kOctetStream;
    auto const extension = name.substr(dot + 1);
    for (auto const& [known, type] : kMediaTypes) {
        if (equals_lower(extension, known))
            return type;
    }
    return kOctetStream;
}

}  // namespace zolk::server
