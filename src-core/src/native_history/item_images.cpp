#include "native_history/item_images.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "foundation/utf8.hpp"
#include "native_history/json_paths.hpp"

namespace zolk::native_history {

namespace {

// The MIME types a cited file may carry: the media types the program serves, plus canvases and folders.
constexpr std::array<std::string_view, 29> kFileMimeTypes{
    "image/png",
    "image/jpeg",
    "image/webp",
    "image/bmp",
    "image/gif",
    "image/svg+xml",
    "audio/mpeg",
    "audio/wav",
    "audio/mp4",
    "audio/ogg",
    "video/mp4",
    "video/webm",
    "video/quicktime",
    "audio/flac",
    "application/pdf",
    "text/markdown",
    "text/plain",
    "text/csv",
    "text/tab-separated-values",
    "text/html",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    "application/msword",
    "application/vnd.oasis.opendocument.text",
    "application/rtf",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    "application/vnd.ms-excel",
    "application/vnd.oasis.opendocument.spreadsheet",
    "application/vnd.openxmlformats-officedocument.presentationml.presentation",
    "application/zip",
};

constexpr std::size_t kCiteMaxChars = 400;
constexpr std::size_t kFileNameMaxChars = 200;

bool is_sha256_hex(Json const& value)
{
    auto const text = as_text(value);
    return text && text->size() == 64 &&
        std::ranges::all_of(*text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_file_mime(std::string_view mime)
{
    return mime == "application/x-zolk-canvas" || mime == "inode/directory" ||
        std::ranges::find(kFileMimeTypes, mime) != kFileMimeTypes.end();
}

Json unsigned_or_null(Json const& value) { return is_non_negative_integer(value) ? value : Json(nullptr); }

// Copies a member that is a non-empty text of at most 400 characters; leaves `to` alone otherwise.
void copy_short_text(Json const& from, Json& to, std::string_view name)
{
    auto const text = as_text(at(from, name));
    if (text && !text->empty() && utf8_length(*text) <= kCiteMaxChars)
        to[std::string(name)] = *text;
}

void copy_cite_fields(Json const& from, Json& to)
{
    copy_short_text(from, to, "cite");
    copy_short_text(from, to, "name");
}

void copy_item_fields(Json const& from, Json& to)
{
    for (std::string_view const name : {"kind", "title", "state", "folder"})
        copy_short_text(from, to, name);
    if (Json const& file = at(from, "file"); is_sha256_hex(file))
        to["file"] = file;
}

// The extension of the last component of a path, lower-cased in ASCII; a name whose only dot is its first
// character has none.
std::string path_extension(std::string_view path)
{
    while (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.remove_suffix(1);
    auto const separator = path.find_last_of("/\\");
    std::string_view const name = separator == std::string_view::npos ? path : path.substr(separator + 1);
    auto const dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    std::string extension(name.substr(dot + 1));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

}  // namespace

std::optional<Json> sanitize_tool_image_item(Json const& element)
{
    Json const& mime = at(element, "mime");
    Json const& source = at(element, "source");
    if (mime.is_string() && !source.is_string()) {
        if (!is_text_equal(mime, "image/jpeg") && !is_text_equal(mime, "image/png"))
            return std::nullopt;
        Json record = {{"sha256", at(element, "sha256")},
                       {"mime", mime},
                       {"width", unsigned_or_null(at(element, "width"))},
                       {"height", unsigned_or_null(at(element, "height"))}};
        copy_cite_fields(element, record);
        copy_item_fields(element, record);
        return record;
    }
    if (mime.is_string() && is_text_equal(source, "file")) {
        if (!is_file_mime(mime.get_ref<std::string const&>()))
            return std::nullopt;
        auto const name = as_text(at(element, "name"));
        Json record = {{"sha256", at(element, "sha256")},
                       {"mime", mime},
                       {"name", name ? utf8_prefix(*name, kFileNameMaxChars) : std::string()},
                       {"size", unsigned_or_null(at(element, "size"))},
                       {"source", "file"}};
        copy_cite_fields(element, record);
        copy_item_fields(element, record);
        return record;
    }
    if (!mime.is_string() && is_text_equal(source, "file") && is_text_equal(at(element, "state"), "protected")) {
        Json record = {{"sha256", at(element, "sha256")},
                       {"kind", at(element, "kind")},
                       {"name", at(element, "name")},
                       {"source", "file"},
                       {"state", "protected"}};
        copy_cite_fields(element, record);
        return record;
    }
    return std::nullopt;
}

std::optional<Json> retain_tool_image_items(Json const& value)
{
    if (!value.is_array())
        return std::nullopt;
    Json kept = Json::array();
    for (Json const& element : value) {
        if (kept.size() >= kMaxToolImageItems)
            break;
        if (!is_sha256_hex(at(element, "sha256")))
            continue;
        if (auto record = sanitize_tool_image_item(element))
            kept.push_back(std::move(*record));
    }
    if (kept.empty())
        return std::nullopt;
    return kept;
}

std::optional<Json> image_generation_status(Json const& item)
{
    if (!is_text_equal(at(item, "type"), "imageGeneration"))
        return std::nullopt;
    Json const& item_status = at(item, "status");
    std::string_view status = "unknown";
    if (is_text_equal(item_status, "failed"))
        status = "failed";
    else if (is_text_equal(item_status, "completed"))
        status = "completed";
    else if (is_text_equal(item_status, "generating") || is_text_equal(item_status, "inProgress") ||
             is_text_equal(item_status, "in_progress"))
        status = "generating";

    std::string_view format = "png";
    if (auto const path = as_text(at(item, "savedPath"))) {
        std::string const extension = path_extension(*path);
        if (extension == "jpg" || extension == "jpeg")
            format = "jpg";
        else if (extension == "webp")
            format = "webp";
    }
    std::string_view const state = status == "failed" ? "failed" : status == "generating" ? "pending" : "missing";
    return Json{{"status", status}, {"format", format}, {"state", state}};
}

}  // namespace zolk::native_history
