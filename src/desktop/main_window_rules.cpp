#include "desktop/main_window_rules.hpp"

#include <algorithm>
#include <cmath>

#include <glib.h>

#include "foundation/json.hpp"

namespace zolk::desktop {

namespace {

constexpr double kDefaultWidth = 1280;
constexpr double kDefaultHeight = 820;
constexpr double kMonitorMargin = 32;
constexpr double kSmallestScale = 0.1;

// The parts of an absolute address; none when it does not parse.
struct AddressParts {
    std::string scheme;
    std::string host;
    int port = -1;  // -1: no port written
    std::string path;
};

std::optional<AddressParts> parse_address(std::string_view address)
{
    std::string const text(address);
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr)
        return std::nullopt;
    AddressParts parts;
    auto const copy = [](char const* value) { return value == nullptr ? std::string{} : std::string(value); };
    parts.scheme = copy(g_uri_get_scheme(uri));
    parts.host = copy(g_uri_get_host(uri));
    parts.port = g_uri_get_port(uri);
    parts.path = copy(g_uri_get_path(uri));
    g_uri_unref(uri);
    return parts;
}

std::string escaped_for_pattern(std::string_view text)
{
    std::string out;
    for (char const c : text) {
        if (c == '.')
            out += "\\";
        out += c;
    }
    return out;
}

}  // namespace

std::string main_window_address(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

std::string main_window_title(std::string_view version_text)
{
    return "Zolk \u00B7 " + std::string(version_text);
}

bool main_window_navigation_allowed(std::string_view address, std::uint16_t port)
{
    // The written port must be there: GUri reports -1 for an address that names none, even for http.
    auto const parts = parse_address(address);
    return parts && parts->scheme == "http" && parts->host == "127.0.0.1" && parts->port == port &&
           address.substr(0, 5) == "http:";
}

bool is_engine_sign_in_page(std::string_view address, std::string_view sign_in_host)
{
    auto const parts = parse_address(address);
    return parts && parts->scheme == "https" && parts->host == sign_in_host && parts->path.starts_with("/codex/");
}

WindowPlacement main_window_placement(std::optional<MonitorArea> monitor)
{
    if (!monitor)
        return WindowPlacement{.width = kDefaultWidth, .height = kDefaultHeight};
    double const scale = std::max(monitor->scale, kSmallestScale);
    double const x = monitor->x / scale;
    double const y = monitor->y / scale;
    double const width = monitor->width / scale;
    double const height = monitor->height / scale;
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0)
        return WindowPlacement{
            .width = kDefaultWidth, .height = kDefaultHeight, .x = std::max(x, 0.0), .y = std::max(y, 0.0)};
    double window_width = std::min(width - kMonitorMargin, kDefaultWidth);
    double window_height = std::min(height - kMonitorMargin, kDefaultHeight);
    if (window_width < kMinimumWindowWidth || window_height < kMinimumWindowHeight) {
        window_width = kMinimumWindowWidth;
        window_height = kMinimumWindowHeight;
    }
    return WindowPlacement{.width = window_width,
                           .height = window_height,
                           .x = std::round(x + (width - window_width) / 2),
                           .y = std::round(y + (height - window_height) / 2)};
}

std::string main_window_content_rules(std::uint16_t port)
{
    std::string const own = "^http://127\\.0\\.0\\.1:" + escaped_for_pattern(std::to_string(port)) + "/";
    Json rules = Json::array();
    rules.push_back(Json{{"trigger", Json{{"url-filter", ".*"}}}, {"action", Json{{"type", "block"}}}});
    for (std::string const& allowed : {own, std::string("^data:"), std::string("^blob:")})
        rules.push_back(
            Json{{"trigger", Json{{"url-filter", allowed}}}, {"action", Json{{"type", "ignore-previous-rules"}}}});
    return compact_json(rules);
}

}  // namespace zolk::desktop
