#include <gtest/gtest.h>

#include "model_defaults/plan_tier.hpp"

namespace zolk::model_defaults {
namespace {

TEST(PlanTier, StoredNamesAreReadBackExactlyAndNothingElseIsATier)
{
    struct Names {
        PlanTier tier;
        std::string_view stored;
        std::string_view display;
    };
    Names const expected[] = {
        {PlanTier::plus20, "plus20", "Plus"},
        {PlanTier::pro100, "pro100", "Pro 100"},
        {PlanTier::pro, "pro", "Pro 200"},
        {PlanTier::pro500, "pro500", "Pro 500"},
        {PlanTier::claude_pro, "claude_pro", "Pro"},
        {PlanTier::claude_max, "claude_max", "Max"},
        {PlanTier::claude_ultra, "claude_ultra", "Ultra"},
        {PlanTier::antigravity, "antigravity", "Antigravity"},
    };
    for (auto const& names : expected) {
        EXPECT_EQ(stored_name(names.tier), names.stored);
        EXPECT_EQ(display_name(names.tier), names.display);
        EXPECT_EQ(plan_tier_from_stored_name(names.stored), names.tier);
    }
    for (std::string_view other : {"", "Plus20", "plus20 ", "Pro 200", "plus"})
        EXPECT_EQ(plan_tier_from_stored_name(other), std::nullopt) << other;
}

TEST(PlanTier, AccountsAreClassifiedAndJudgedPremium)
{
    struct Case {
        char const* account;
        std::optional<PlanTier> tier;
        bool premium;
    };
    Case const cases[] = {
        // Claude: 20x or ultra in any case wins over max; anything else is Pro.
        {R"({"type":"claude","plan":"Claude MAX 20X"})", PlanTier::claude_ultra, true},
        {R"({"type":"claude","plan":"ULTRA"})", PlanTier::claude_ultra, true},
        {R"({"type":"claude","plan":"max_5x"})", PlanTier::claude_max, true},
        {R"({"type":"claude","plan":"Pro"})", PlanTier::claude_pro, true},
        {R"({"type":"claude","plan":"team"})", PlanTier::claude_pro, false},
        {R"({"type":"claude","plan":7})", PlanTier::claude_pro, false},
        {R"({"type":"claude"})", PlanTier::claude_pro, false},
        // Only ASCII letters are folded: "MÁX" is not "max".
        {R"({"type":"claude","plan":"MÁX"})", PlanTier::claude_pro, false},
        {R"({"type":"antigravity"})", PlanTier::antigravity, true},
        {R"({"type":"rezivod","planType":"plus"})", PlanTier::plus20, true},
        {R"({"type":"rezivod","planType":"prolite"})", PlanTier::pro100, true},
        {R"({"type":"rezivod","planType":"pro"})", PlanTier::pro, true},
        {R"({"type":"rezivod","planType":"promax"})", PlanTier::pro500, true},
        {R"({"type":"rezivod","planType":"Pro"})", std::nullopt, false},
        {R"({"type":"rezivod","planType":"free"})", std::nullopt, false},
        {R"({"type":"rezivod"})", std::nullopt, false},
        {R"({"type":"Claude","plan":"max"})", std::nullopt, false},
        {R"({"plan":"max"})", std::nullopt, false},
        {R"("claude")", std::nullopt, false},
    };
    for (auto const& c : cases) {
        Json const account = Json::parse(c.account);
        EXPECT_EQ(account_plan_tier(account), c.tier) << c.account;
        EXPECT_EQ(has_premium_plan(account), c.premium) << c.account;
    }
    EXPECT_EQ(claude_plan_tier(std::nullopt), PlanTier::claude_pro);
}

}  // namespace
}  // namespace zolk::model_defaults
