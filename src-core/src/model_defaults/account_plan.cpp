#include "model_defaults/account_plan.hpp"

#include <array>
#include <string>

namespace zolk::model_defaults {

namespace {

struct PlanNames {
    AccountPlan plan;
    std::string_view stored;
    std::string_view display;
};

constexpr std::array<PlanNames, kAccountPlanCount> kPlanNames{{
    {AccountPlan::plus20, "plus20", "Plus"},
    {AccountPlan::pro100, "pro100", "Pro 100"},
    {AccountPlan::pro, "pro", "Pro 200"},
    {AccountPlan::pro500, "pro500", "Pro 500"},
    {AccountPlan::claude_pro, "claude_pro", "Pro"},
    {AccountPlan::claude_max, "claude_max", "Max"},
    {AccountPlan::claude_ultra, "claude_ultra", "Ultra"},
    {AccountPlan::antigravity, "antigravity", "Antigravity"},
}};

PlanNames const& names_of(AccountPlan plan) { return kPlanNames[static_cast<std::size_t>(plan)]; }

// Only ASCII letters are folded: the plan texts are vendor identifiers, not prose.
std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::string_view stored_name(AccountPlan plan) { return names_of(plan).stored; }

std::string_view display_name(AccountPlan plan) { return names_of(plan).display; }

std::optional<AccountPlan> account_plan_from_stored_name(std::string_view name)
{
    for (auto const& entry : kPlanNames) {
        if (entry.stored == name)
            return entry.plan;
    }
    return std::nullopt;
}

AccountPlan claude_account_plan(std::optional<std::string_view> plan)
{
    std::string const lower = ascii_lower(plan.value_or(""));
    if (lower.contains("ultra") || lower.contains("20x"))
        return AccountPlan::claude_ultra;
    if (lower.contains("max"))
        return AccountPlan::claude_max;
    return AccountPlan::claude_pro;
}

std::optional<AccountPlan> account_plan_tier(Json const& account)
{
    auto const type = json_string_member(account, "type");
    if (!type)
        return std::nullopt;
    if (*type == "claude") {
        auto const plan = json_string_member(account, "plan");
        return claude_account_plan(plan ? std::optional<std::string_view>(*plan) : std::nullopt);
    }
    if (*type == "antigravity")
        return AccountPlan::antigravity;
    if (*type == "rezivod") {
        auto const plan_type = json_string_member(account, "planType");
        if (plan_type == "plus")
            return AccountPlan::plus20;
        if (plan_type == "prolite")
            return AccountPlan::pro100;
        if (plan_type == "pro")
            return AccountPlan::pro;
        if (plan_type == "promax")
            return AccountPlan::pro500;
    }
    return std::nullopt;
}

bool has_premium_plan(Json const& account)
{
    if (json_string_member(account, "type") == "claude") {
        std::string const lower = ascii_lower(json_string_member(account, "plan").value_or(""));
        return lower.contains("ultra") || lower.contains("20x") || lower.contains("max") || lower.contains("pro");
    }
    return account_plan_tier(account).has_value();
}

}  // namespace zolk::model_defaults
