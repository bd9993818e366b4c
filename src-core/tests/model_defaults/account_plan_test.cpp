#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "model_defaults/account_plan.hpp"

namespace zolk::model_defaults {
namespace {

// Every plan there is, from the first enumerator to the last.
std::vector<AccountPlan> every_plan()
{
    std::vector<AccountPlan> plans;
    for (std::size_t i = 0; i < kAccountPlanCount; ++i)
        plans.push_back(static_cast<AccountPlan>(i));
    return plans;
}

// Lower-case ASCII letters, digits and "_": a name that a file keeps as it is.
bool is_identifier(std::string_view name)
{
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

TEST(AccountPlan, EveryPlanReadsBackFromTheNameItIsStoredUnder)
{
    std::set<std::string_view> stored;
    std::set<std::string_view> shown;
    for (auto const plan : every_plan()) {
        auto const name = stored_name(plan);
        EXPECT_EQ(account_plan_from_stored_name(name), plan) << name;
        EXPECT_TRUE(stored.insert(name).second) << "two plans stored as " << name;
        EXPECT_TRUE(is_identifier(name)) << name;
        EXPECT_FALSE(display_name(plan).empty()) << name;
        EXPECT_TRUE(shown.insert(display_name(plan)).second) << "two plans shown as " << display_name(plan);
    }
}

TEST(AccountPlan, OnlyAStoredNameExactlyIsAPlan)
{
    // The engines' own plan words are no stored names either.
    for (std::string_view other : {"", "plus", "prolite", "promax", "max", "ultra", "free"})
        EXPECT_EQ(account_plan_from_stored_name(other), std::nullopt) << other;
    // Nor is anything near a stored name: another case, white space, a character more or less, the shown name.
    for (auto const plan : every_plan()) {
        std::string const name(stored_name(plan));
        std::string capitalised = name;
        capitalised[0] = static_cast<char>(capitalised[0] - 'a' + 'A');
        for (std::string const& near : {capitalised, name + " ", " " + name, name + "x",
                                        name.substr(0, name.size() - 1), std::string(display_name(plan))})
            EXPECT_EQ(account_plan_from_stored_name(near), std::nullopt) << '"' << near << "\" near " << name;
    }
}

// The plan texts that model-plan.json files written by earlier versions hold: they must keep reading as the same
// plan, or a person's recorded plan history would be lost at the next update.
TEST(AccountPlan, PlansRecordedByEarlierVersionsStillRead)
{
    for (std::string_view recorded :
         {"plus20", "pro100", "pro", "pro500", "claude_pro", "claude_max", "claude_ultra", "antigravity"}) {
        auto const plan = account_plan_from_stored_name(recorded);
        ASSERT_TRUE(plan.has_value()) << recorded;
        EXPECT_EQ(stored_name(*plan), recorded);
    }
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
