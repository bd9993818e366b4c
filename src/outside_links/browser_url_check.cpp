#include "outside_links/browser_url_check.hpp"

#include <array>
#include <charconv>
#include <cstdint>

#include <boost/url/ipv6_address.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "outside_links/outside_links_errors.hpp"

namespace zolk::desktop {

namespace {

// The local API's ports: a page must never reach the program's own server through them.
constexpr std::array<std::uint32_t, 2> kDeniedPorts{4310, 4318};

bool unusable_host(boost::urls::url const& url)
{
    switch (url.host_type()) {
    case boost::urls::host_type::name:
        return url.encoded_host().empty();
    case boost::urls::host_type::ipv4:
        return url.host_ipv4_address().to_uint() == 0;
    case boost::urls::host_type::ipv6: {
        auto const address = url.host_ipv6_address();
        return address.is_unspecified() || address == boost::urls::ipv6_address(boost::urls::ipv4_address(0u));
    }
    default:
        return true;
    }
}

}  // namespace

Result<std::string> check_browser_url(std::string_view address)
{
    if (address == "about:blank")
        return std::string(address);
    auto const parsed = boost::urls::parse_uri(address);
    if (!parsed)
        return std::unexpected(invalid_url());
    boost::urls::url url(*parsed);
    url.normalize();
    std::string_view const scheme = url.scheme();
    if (scheme != "http" && scheme != "https")
        return std::unexpected(url_denied());
    if (!url.has_authority())
        return std::unexpected(invalid_url());
    if (url.has_password() || !url.encoded_user().empty())
        return std::unexpected(url_denied());
    url.remove_userinfo();
    if (unusable_host(url))
        return std::unexpected(url_denied());

    std::uint32_t const default_port = scheme == "http" ? 80 : 443;
    std::uint32_t port = default_port;
    if (url.has_port()) {
        std::string_view const text = url.port();
        if (!text.empty()) {
            auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
            if (error != std::errc{} || end != text.data() + text.size() || port > 65535)
                return std::unexpected(invalid_url());
        }
        if (text.empty() || port == default_port)
            url.remove_port();
    }
    for (std::uint32_t const denied : kDeniedPorts) {
        if (port == denied)
            return std::unexpected(url_denied());
    }
    if (url.encoded_path().empty())
        url.set_path_absolute(true);
    return std::string(url.buffer());
}

}  // namespace zolk::desktop
