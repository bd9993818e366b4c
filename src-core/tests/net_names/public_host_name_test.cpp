#include <gtest/gtest.h>

#include <string>

#include "net_names/public_host_name.hpp"

namespace zolk::net_names {
namespace {

TEST(PublicHostName, AcceptsLowercaseNamesUnderARealTopLevelDomain)
{
    for (std::string_view const name : {"example.com", "a.b.co", "my--host.example.org", "x1.y-2.museum"})
        EXPECT_TRUE(is_public_host_name(name)) << name;
}

TEST(PublicHostName, RefusesLocalReservedAndMalformedNames)
{
    for (std::string_view const name :
         {"localhost", "com", "", "printer.local", "nas.lan", "box.home", "a.corp", "x.test", "in-addr.arpa",
          "x.onion", "x.private", "x.invalid", "www.example", "x.internal", "x.intranet", "x.localhost",
          "Example.com", "example.COM", "example.com.", ".example.com", "a..com", "10.0.0.1", "example.c",
          "-a.com", "a-.com", "a.b-c", "a.c0m", "a_b.com", "https://example.com", "example.com/x",
          "example.com:443", "exa mple.com"})
        EXPECT_FALSE(is_public_host_name(name)) << name;
}

TEST(PublicHostName, CountsLabelAndNameLengthsInBytes)
{
    std::string const label63(63, 'a');
    EXPECT_TRUE(is_public_host_name(label63 + ".com"));
    EXPECT_FALSE(is_public_host_name(std::string(64, 'a') + ".com"));

    // Three 63-byte labels, one label of 58 (or 59) bytes and a 2-letter domain, with their dots.
    std::string const name253 = label63 + "." + label63 + "." + label63 + "." + std::string(58, 'a') + ".co";
    ASSERT_EQ(name253.size(), 253u);
    EXPECT_TRUE(is_public_host_name(name253));
    std::string const name254 = label63 + "." + label63 + "." + label63 + "." + std::string(59, 'a') + ".co";
    ASSERT_EQ(name254.size(), 254u);
    EXPECT_FALSE(is_public_host_name(name254));
}

}  // namespace
}  // namespace zolk::net_names
