#include "harness/accounts/sign_in_address.hpp"

#include <algorithm>
#include <vector>

#include "foundation/utf8.hpp"

namespace zolk::harness {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_slash(char c) { return c == '/' || c == '\\'; }

// The percent-encode sets of the URL standard, beyond C0 controls and everything above "~" (encoded in all), as
// browsers apply them (Node's URL is the reference: "^" stays as it is in a path).
constexpr std::string_view kPathSet = " \"#<>?`{}";
constexpr std::string_view kUserinfoSet = " \"#<>?`{}/:;=@[\\]^|";
constexpr std::string_view kQuerySet = " \"#<>'";  // the special-query set, for https
constexpr std::string_view kFragmentSet = " \"<>`";

void append_encoded(std::string& out, char c, std::string_view set)
{
    auto const byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E || set.find(c) != std::string_view::npos) {
        constexpr std::string_view hex = "0123456789ABCDEF";
        out += '%';
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
    } else {
        out += c;
    }
}

bool is_single_dot(std::string_view segment)
{
    auto const lower = ascii_lower(segment);
    return lower == "." || lower == "%2e";
}

bool is_double_dot(std::string_view segment)
{
    auto const lower = ascii_lower(segment);
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// A host name of letters, digits, dots, hyphens and underscores. One whose last label is a number is an IPv4
// address to the standard, which rewrites it: such hosts are not understood here.
bool is_plain_domain(std::string_view host)
{
    if (host.empty())
        return false;
    for (char c : host) {
        bool const allowed = (c >= 'a' && c <= 'z') || is_digit(c) || c == '.' || c == '-' || c == '_';
        if (!allowed)
            return false;
    }
    std::string_view last = host;
    if (last.back() == '.')
        last.remove_suffix(1);
    if (auto const dot = last.rfind('.'); dot != std::string_view::npos)
        last = last.substr(dot + 1);
    if (last.empty())
        return true;
    bool all_digits = true;
    for (char c : last)
        all_digits = all_digits && is_digit(c);
    bool const hex_number = last.size() >= 2 && last[0] == '0' && last[1] == 'x';
    return !all_digits && !hex_number;
}

// The port text after the host: digits only, at most 65535; 443 is the default and is dropped.
bool read_port(std::string_view text, std::optional<std::uint16_t>& port)
{
    std::uint32_t value = 0;
    for (char c : text) {
        if (!is_digit(c))
            return false;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535)
            return false;
    }
    if (!text.empty() && value != 443)
        port = static_cast<std::uint16_t>(value);
    return true;
}

// The path from `pos` to the query or fragment: segments split on "/" and "\", dot segments resolved.
std::string read_path(std::string_view text, std::size_t& pos)
{
    if (pos < text.size() && is_slash(text[pos]))
        ++pos;
    std::vector<std::string> segments;
    std::string buffer;
    while (true) {
        bool const at_end = pos >= text.size() || text[pos] == '?' || text[pos] == '#';
        if (at_end || is_slash(text[pos])) {
            if (is_double_dot(buffer)) {
                if (!segments.empty())
                    segments.pop_back();
                if (at_end)
                    segments.emplace_back();
            } else if (is_single_dot(buffer)) {
                if (at_end)
                    segments.emplace_back();
            } else {
                segments.push_back(std::move(buffer));
            }
            buffer.clear();
            if (at_end)
                break;
        } else {
            append_encoded(buffer, text[pos], kPathSet);
        }
        ++pos;
    }
    std::string path;
    for (auto const& segment : segments)
        path += "/" + segment;
    return path;
}

}  // namespace

std::optional<WebAddress> parse_web_address(std::string_view input)
{
    if (!is_valid_utf8(input))
        return std::nullopt;
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
        input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
        input.remove_suffix(1);
    std::string text;
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r')
            text += c;
    }

    auto const colon = text.find(':');
    if (colon == std::string::npos || ascii_lower(std::string_view(text).substr(0, colon)) != "https")
        return std::nullopt;
    std::size_t pos = colon + 1;
    while (pos < text.size() && is_slash(text[pos]))
        ++pos;

    WebAddress address;
    std::size_t const authority_end = std::min(text.find_first_of("/\\?#", pos), text.size());
    std::string_view authority = std::string_view(text).substr(pos, authority_end - pos);
    pos = authority_end;
    // The last "@" ends the user information: a user name, then after the first ":" a password.
    std::string userinfo;
    if (auto const at = authority.rfind('@'); at != std::string_view::npos) {
        auto const text_userinfo = authority.substr(0, at);
        auto const split = text_userinfo.find(':');
        std::string user;
        std::string password;
        for (char c : text_userinfo.substr(0, split))
            append_encoded(user, c, kUserinfoSet);
        if (split != std::string_view::npos) {
            for (char c : text_userinfo.substr(split + 1))
                append_encoded(password, c, kUserinfoSet);
        }
        address.has_credentials = !user.empty() || !password.empty();
        if (address.has_credentials)
            userinfo = user + (password.empty() ? "" : ":" + password) + "@";
        authority.remove_prefix(at + 1);
    }
    auto const port_colon = authority.find(':');
    address.host = ascii_lower(authority.substr(0, port_colon));
    if (!is_plain_domain(address.host))
        return std::nullopt;
    if (port_colon != std::string_view::npos && !read_port(authority.substr(port_colon + 1), address.port))
        return std::nullopt;

    address.path = read_path(text, pos);
    address.serialized = "https://" + userinfo + address.host;
    if (address.port)
        address.serialized += ":" + std::to_string(*address.port);
    address.serialized += address.path;
    if (pos < text.size() && text[pos] == '?') {
        address.serialized += '?';
        for (++pos; pos < text.size() && text[pos] != '#'; ++pos)
            append_encoded(address.serialized, text[pos], kQuerySet);
    }
    if (pos < text.size() && text[pos] == '#') {
        address.serialized += '#';
        for (++pos; pos < text.size(); ++pos)
            append_encoded(address.serialized, text[pos], kFragmentSet);
    }
    return address;
}

bool is_sign_in_address(WebAddress const& address, std::string_view sign_in_host, PathRule rule)
{
    if (address.host != ascii_lower(sign_in_host) || address.has_credentials || address.port)
        return false;
    return rule == PathRule::Any || address.path.starts_with("/codex/");
}

}  // namespace zolk::harness
