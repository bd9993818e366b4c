#include <gtest/gtest.h>

#include "model_defaults/account_fingerprint.hpp"

namespace zolk::model_defaults {
namespace {

TEST(AccountFingerprint, CoversTypeEmailPlanTypeAndPlanOnly)
{
    Json const account = {{"type", "rezivod"}, {"email", "ana@example.com"}, {"planType", "plus"}, {"name", "Ana"}};
    // SHA-256 of ["rezivod","ana@example.com","plus",null] and of [null,null,null,null].
    EXPECT_EQ(account_fingerprint(account), "752a7a4095835d202b8cdf83114137d89956da432b5fa07dc17bf15733779cfb");
    EXPECT_EQ(account_fingerprint(nullptr), "6cd8cec706fa11110d83fb46f97df1f9be43b4c570f3390e7c7f6a5173f595e6");
    EXPECT_EQ(account_fingerprint(Json::object()), account_fingerprint(nullptr));

    // Members are copied whatever their type, so a plan of another type is another account.
    Json numbered = account;
    numbered["plan"] = 7;
    EXPECT_NE(account_fingerprint(numbered), account_fingerprint(account));
    Json renamed = account;
    renamed["name"] = "Otra";
    EXPECT_EQ(account_fingerprint(renamed), account_fingerprint(account));
}

}  // namespace
}  // namespace zolk::model_defaults
