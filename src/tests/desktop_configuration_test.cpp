#include <gtest/gtest.h>

#include "desktop/application_context.hpp"
#include "foundation/json.hpp"
#include "support/result_assertions.hpp"

namespace zolk::desktop {
namespace {

TEST(ApplicationContext, CarriesTheProgramsIdentityAndParsedVersion)
{
    auto const context = ZOLK_ASSERT_OK(build_application_context());
    EXPECT_EQ(context.product_name, "Zolk");
    EXPECT_EQ(context.main_binary_name, "Zolk");
    EXPECT_EQ(context.identifier, "com.velmorant.zolk");
    EXPECT_EQ(context.package_name, "zolk-desktop");
    EXPECT_EQ(context.version_text, "0.4.44");
    EXPECT_EQ(context.version, (SemanticVersion{0, 4, 44, "", ""}));
    EXPECT_TRUE(context.package_authors.empty());
    EXPECT_TRUE(context.package_description.empty());
    EXPECT_TRUE(context.granted_commands.empty());
}

TEST(ApplicationContext, HasOnePolicyOfNineDirectivesWithNoRemoteSource)
{
    auto const context = ZOLK_ASSERT_OK(build_application_context());
    EXPECT_EQ(context.content_security_policy,
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
              "media-src 'self' blob:; connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors "
              "'none'");
    EXPECT_EQ(context.content_security_policy.size(), 203U);
    EXPECT_EQ(content_security_policy_directives().size(), 9U);
    for (auto const& directive : content_security_policy_directives()) {
        for (auto const source : directive.sources)
            EXPECT_TRUE(source.starts_with("'") || source == "data:" || source == "blob:") << source;
    }
}

TEST(SemanticVersion, ParsesWellFormedTextsAndRefusesTheRest)
{
    struct Case {
        std::string_view text;
        std::optional<SemanticVersion> expected;
    };
    Case const cases[] = {
        {"0.4.44", SemanticVersion{0, 4, 44, "", ""}},
        {"10.20.30", SemanticVersion{10, 20, 30, "", ""}},
        {"1.2.3-beta.1", SemanticVersion{1, 2, 3, "beta.1", ""}},
        {"1.2.3-rc.1+build.7", SemanticVersion{1, 2, 3, "rc.1", "build.7"}},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"01.2.3", std::nullopt},
        {"1.2.x", std::nullopt},
        {"", std::nullopt},
        {"1.2.3-", std::nullopt},
        {"1..3", std::nullopt},
    };
    for (auto const& c : cases) {
        auto const parsed = parse_semantic_version(c.text);
        if (c.expected) {
            ASSERT_TRUE(parsed.has_value()) << c.text;
            EXPECT_EQ(*parsed, *c.expected) << c.text;
        } else {
            EXPECT_TRUE(zolk::testing::is_error_code(parsed, "invalid_input")) << c.text;
        }
    }
}

}  // namespace
}  // namespace zolk::desktop
