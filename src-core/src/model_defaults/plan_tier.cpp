#include "model_defaults/plan_tier.hpp"

#include <array>
#include <string>

namespace zolk::model_defaults {

namespace {

struct TierNames {
    PlanTier tier;
    std::string_view stored;
    std::string_view display;
};

constexpr std::array<TierNames, kPlanTierCount> kTierNames{{
    {PlanTier::plus20, "plus20", "Plus"},
    {PlanTier::pro100, "pro100", "Pro 100"},
    {PlanTier::pro, "pro", "Pro 200"},
    {PlanTier::pro500, "pro500", "Pro 500"},
    {PlanTier::claude_pro, "claude_pro", "Pro"},
    {PlanTier::claude_max, "claude_max", "Max"},
    {PlanTier::claude_ultra, "claude_ultra", "Ultra"},
    {PlanTier::antigravity, "antigravity", "Antigravity"},
}};

TierNames const& names_of(PlanTier tier) { return kTierNames[static_cast<std::size_t>(tier)]; }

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

std::string_view stored_name(PlanTier tier) { return names_of(tier).stored; }

std::string_view display_name(PlanTier tier) { return names_of(tier).display; }

std::optional<PlanTier> plan_tier_from_stored_name(std::string_view name)
{
    for (auto const& entry : kTierNames) {
        if (entry.stored == name)
            return entry.tier;
    }
    return std::nullopt;
}

PlanTier claude_plan_tier(std::optional<std::string_view> plan)
{
    std::string const lower = ascii_lower(plan.value_or(""));
    if (lower.contains("ultra") || lower.contains("20x"))
        return PlanTier::claude_ultra;
    if (lower.contains("max"))
        return PlanTier::claude_max;
    return PlanTier::claude_pro;
}

std::optional<PlanTier> account_plan_tier(Json const& account)
{
    auto const type = json_string_member(account, "type");
    if (!type)
        return std::nullopt;
    if (*type == "claude") {
        auto const plan = json_string_member(account, "plan");
        return claude_plan_tier(plan ? std::optional<std::string_view>(*plan) : std::nullopt);
    }
    if (*type == "antigravity")
        return PlanTier::antigravity;
    if (*type == "rezivod") {
        auto const plan_type = json_string_member(account, "planType");
        if (plan_type == "plus")
            return PlanTier::plus20;
        if (plan_type == "prolite")
            return PlanTier::pro100;
        if (plan_type == "pro")
            return PlanTier::pro;
        if (plan_type == "promax")
            return PlanTier::pro500;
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
