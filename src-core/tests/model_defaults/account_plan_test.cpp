#include <gtest/gtest.h>

#include "model_defaults/account_plan.hpp"

namespace zolk::model_defaults {
namespace {

TEST(AccountPlan, StoredNamesAreReadBackExactlyAndNothingElseIsAPlan)
{
    struct Names {
        AccountPlan plan;
        std::string_view stored;
        std::string_view display;
    };
    Names const expected[] = {
        {AccountPlan::plus20, "plus20", "Plus"},
        {AccountPlan::pro100, "pro100", "Pro 100"},
        {AccountPlan::pro, "pro", "Pro 200"},
        {AccountPlan::pro500, "pro500", "Pro 500"},
        {AccountPlan::claude_pro, "claude_pro", "Pro"},
        {AccountPlan::claude_max, "claude_max", "Max"},
        {AccountPlan::claude_ultra, "claude_ultra", "Ultra"},
        {AccountPlan::antigravity, "antigravity", "Antigravity"},
    };
    for (auto const& names : expected) {
        EXPECT_EQ(stored_name(names.plan), names.stored);
        EXPECT_EQ(display_name(names.plan), names.display);
        EXPECT_EQ(account_plan_from_stored_name(names.stored), names.plan);
    }
    for (std::string_view other : {"", "Plus20", "plus20 ", "Pro 200", "plus"})
        EXPECT_EQ(account_plan_from_stored_name(other), std::nullopt) << other;
}

TEST(AccountPlan, AccountsAreClassifiedAndJudgedPremium)
{
    struct Case {
        char const* account;
        std::optional<AccountPlan> plan;
        bool premium;
    };
    Case const cases[] = {
        // Claude: 20x or ultra in any case wins over max; anything else is Pro.
        {R"({"type":"claude","plan":"Claude MAX 20X"})", AccountPlan::claude_ultra, true},
        {R"({"type":"claude","plan":"ULTRA"})", AccountPlan::claude_ultra, true},
        {R"({"type":"claude","plan":"max_5x"})", AccountPlan::claude_max, true},
        {R"({"type":"claude","plan":"Pro"})", AccountPlan::claude_pro, true},
        {R"({"type":"claude","plan":"team"})", AccountPlan::claude_pro, false},
        {R"({"type":"claude","plan":7})", AccountPlan::claude_pro, false},
        {R"({"type":"claude"})", AccountPlan::claude_pro, false},
        // Only ASCII letters are folded: "MÁX" is not "max".
        {R"({"type":"claude","plan":"MÁX"})", AccountPlan::claude_pro, false},
        {R"({"type":"antigravity"})", AccountPlan::antigravity, true},
        {R"({"type":"rezivod","planType":"plus"})", AccountPlan::plus20, true},
        {R"({"type":"rezivod","planType":"prolite"})", AccountPlan::pro100, true},
        {R"({"type":"rezivod","planType":"pro"})", AccountPlan::pro, true},
        {R"({"type":"rezivod","planType":"promax"})", AccountPlan::pro500, true},
        {R"({"type":"rezivod","planType":"Pro"})", std::nullopt, false},
        {R"({"type":"rezivod","planType":"free"})", std::nullopt, false},
        {R"({"type":"rezivod"})", std::nullopt, false},
        {R"({"type":"Claude","plan":"max"})", std::nullopt, false},
        {R"({"plan":"max"})", std::nullopt, false},
        {R"("claude")", std::nullopt, false},
    };
    for (auto const& c : cases) {
        Json const account = Json::parse(c.account);
        EXPECT_EQ(account_plan_tier(account), c.plan) << c.account;
        EXPECT_EQ(has_premium_plan(account), c.premium) << c.account;
    }
    EXPECT_EQ(claude_account_plan(std::nullopt), AccountPlan::claude_pro);
}

}  // namespace
}  // namespace zolk::model_defaults
