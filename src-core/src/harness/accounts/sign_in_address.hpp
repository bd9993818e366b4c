// The verification address of an engine sign-in: the engine hands it over, the person's browser opens it. It is
// outside input, so it is parsed the way a browser parses it (the URL standard) and checked in that normalized
// form before anything is stored for display or opened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zolk::harness {

// An https address in the normalized form of the URL standard.
struct WebAddress {
    std::string host;                    // lower case
    std::optional<std::uint16_t> port;   // none for the default port 443
    bool has_credentials = false;        // a user name or a password
    std::string path;                    // serialized, always starting with "/"
    std::string serialized;              // the whole address as the standard serializes it
};

// Parses an absolute address as the URL standard does (surrounding blanks trimmed, tabs and line breaks dropped,
// "\" read as "/", dot segments resolved, the standard's characters percent-encoded). Only https addresses whose
// host is a plain ASCII domain name are understood; anything else (another scheme, an IP address, an
// international or percent-encoded host name, invalid UTF-8, an invalid address) gives nothing.
[[nodiscard]] std::optional<WebAddress> parse_web_address(std::string_view text);

// Whether a sign-in may use the address: host exactly `sign_in_host` (any case), no user name or password, port
// 443. With PathRule::Codex the path must also begin with "/codex/", as the page the person opens must.
enum class PathRule : std::uint8_t { Any, Codex };
[[nodiscard]] bool is_sign_in_address(WebAddress const& address, std::string_view sign_in_host, PathRule rule);

}  // namespace zolk::harness
