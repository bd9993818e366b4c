#include <string>

#include <gtest/gtest.h>

#include "outside_links/browser_url_check.hpp"
#include "outside_links/outside_link.hpp"

namespace zolk::desktop {
namespace {

TEST(OutsideLink, IsTakenFromTheCommandLine)
{
    struct Case {
        ArgumentList arguments;
        std::optional<std::string> link;
    };
    for (auto const& [arguments, link] : {
             Case{{}, std::nullopt},
             Case{{"zolk"}, std::nullopt},
             Case{{"zolk", "--open-url", "https://a.example/x"}, "https://a.example/x"},
             Case{{"zolk", "http://first.example/", "--open-url", "https://second.example/"},
                  "https://second.example/"},
             Case{{"zolk", "https://first.example/", "--open-url"}, std::nullopt},
             Case{{"zolk", "--open-url", "ftp://a.example/", "https://b.example/"}, std::nullopt},
             Case{{"zolk", "--flag", "https://a.example"}, "https://a.example/"},
             Case{{"zolk", "HTTPS://a.example/", "http://b.example/"}, "http://b.example/"},
             Case{{"zolk", "HTTPS://a.example/"}, std::nullopt},
             Case{{"zolk", "--open-url", "  https://a.example/\n"}, "https://a.example/"},
             Case{{"https://program-path.example/"}, std::nullopt},
         }) {
        EXPECT_EQ(link_from_arguments(arguments), link) << ::testing::PrintToString(arguments);
    }
}

TEST(OutsideLink, OnlyWebAddressesThatTheBrowserAcceptsAreKept)
{
    struct Case {
        std::string text;
        std::optional<std::string> link;
    };
    for (auto const& [text, link] : {
             Case{"HTTP://EXAMPLE.com:80", "http://example.com/"},
             Case{"https://example.com:8443/a/../b#top", "https://example.com:8443/b#top"},
             Case{"https://127.0.0.1/", "https://127.0.0.1/"},
             Case{"http://localhost:4318/", std::nullopt},
             Case{"http://example.com:4310/", std::nullopt},
             Case{"http://0.0.0.0/", std::nullopt},
             Case{"http://[::]/", std::nullopt},
             Case{"https://user:secret@example.com/", std::nullopt},
             Case{"about:blank", std::nullopt},
             Case{"file:///etc/passwd", std::nullopt},
             Case{"javascript:alert(1)", std::nullopt},
             Case{"https:///no-host", std::nullopt},
             Case{"https://example.com:99999/", std::nullopt},
             Case{"not a link", std::nullopt},
             Case{"https://example.com/" + std::string(7980, 'a'), "https://example.com/" + std::string(7980, 'a')},
             Case{"https://example.com/" + std::string(7981, 'a'), std::nullopt},
         }) {
        EXPECT_EQ(normalise_outside_link(text), link) << text.substr(0, 60);
    }
    EXPECT_EQ(check_browser_url("about:blank").value_or(""), "about:blank");
    EXPECT_EQ(check_browser_url("nonsense").error().code, "invalid_url");
    EXPECT_EQ(check_browser_url("ftp://example.com/").error().code, "url_denied");
}

}  // namespace
}  // namespace zolk::desktop
