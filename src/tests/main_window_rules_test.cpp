#include <gtest/gtest.h>

#include "desktop/main_window_rules.hpp"
#include "foundation/json.hpp"

namespace zolk::desktop {
namespace {

TEST(MainWindowRules, NavigatesOnlyToTheLocalServerWithItsExplicitPort)
{
    struct Case {
        std::string_view address;
        bool allowed;
    };
    Case const cases[] = {
        {"http://127.0.0.1:4318/", true},
        {"http://127.0.0.1:4318/chats/abc?x=1#y", true},
        {"http://localhost:4318/", false},
        {"https://127.0.0.1:4318/", false},
        {"http://127.0.0.1/", false},
        {"http://127.0.0.1:4319/", false},
        {"http://127.0.0.1:80/", false},
        {"https://example.com/", false},
        {"http://127.0.0.1.example.com:4318/", false},
        {"http://user@127.0.0.1:4318/", true},
        {"file:///etc/passwd", false},
        {"about:blank", false},
        {"data:text/html,hello", false},
        {"javascript:alert(1)", false},
        {"not an address", false},
        {"", false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(main_window_navigation_allowed(c.address, 4318), c.allowed) << c.address;
}

TEST(MainWindowRules, RecognisesTheEngineSignInPageOnly)
{
    struct Case {
        std::string_view address;
        bool sign_in;
    };
    Case const cases[] = {
        {"https://auth.openai.com/codex/device?code=1", true},
        {"https://auth.openai.com/codex/", true},
        {"http://auth.openai.com/codex/device", false},
        {"https://auth.openai.com/login", false},
        {"https://auth.openai.com/codexx/", false},
        {"https://evil.example/codex/device", false},
        {"https://auth.openai.com.evil.example/codex/", false},
        {"garbage", false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(is_engine_sign_in_page(c.address, "auth.openai.com"), c.sign_in) << c.address;
}

TEST(MainWindowRules, NamesAddressAndTitle)
{
    EXPECT_EQ(main_window_address(4318), "http://127.0.0.1:4318/");
    EXPECT_EQ(main_window_title("0.4.44"), "Zolk \u00B7 0.4.44");
}

TEST(MainWindowRules, PlacesTheWindowOnThePrimaryMonitor)
{
    struct Case {
        std::optional<MonitorArea> monitor;
        WindowPlacement expected;
    };
    Case const cases[] = {
        {std::nullopt, {1280, 820, std::nullopt, std::nullopt}},
        {MonitorArea{0, 0, 1920, 1080, 1}, {1280, 820, 320, 130}},
        {MonitorArea{0, 0, 1366, 768, 1}, {1280, 736, 43, 16}},
        {MonitorArea{0, 0, 800, 600, 1}, {800, 600, 0, 0}},
        {MonitorArea{0, 0, 2560, 1440, 1.5}, {1280, 820, 213, 70}},
        {MonitorArea{1920, 0, 1920, 1080, 1}, {1280, 820, 2240, 130}},
        {MonitorArea{-50, -20, 0, 1080, 1}, {1280, 820, 0, 0}},
        {MonitorArea{100, 0, 1920, 1080, 0}, {1280, 820, 9960, 4990}},
    };
    for (auto const& c : cases) {
        auto const placement = main_window_placement(c.monitor);
        EXPECT_DOUBLE_EQ(placement.width, c.expected.width);
        EXPECT_DOUBLE_EQ(placement.height, c.expected.height);
        EXPECT_EQ(placement.x, c.expected.x);
        EXPECT_EQ(placement.y, c.expected.y);
    }
}

TEST(MainWindowRules, ContentRulesBlockEverythingButTheLocalServerAndInlineData)
{
    auto const rules = parse_json(main_window_content_rules(4318));
    ASSERT_TRUE(rules && rules->is_array());
    ASSERT_EQ(rules->size(), 4U);
    EXPECT_EQ((*rules)[0]["trigger"]["url-filter"], ".*");
    EXPECT_EQ((*rules)[0]["action"]["type"], "block");
    EXPECT_EQ((*rules)[1]["trigger"]["url-filter"], "^http://127\\.0\\.0\\.1:4318/");
    for (std::size_t i = 1; i < rules->size(); ++i)
        EXPECT_EQ((*rules)[i]["action"]["type"], "ignore-previous-rules");
    EXPECT_EQ((*rules)[2]["trigger"]["url-filter"], "^data:");
    EXPECT_EQ((*rules)[3]["trigger"]["url-filter"], "^blob:");
}

}  // namespace
}  // namespace zolk::desktop
