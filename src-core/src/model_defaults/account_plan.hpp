// The plan of an engine account. A larger plan affords a stronger default model, so the plan picks the row of
// the default model table.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/json.hpp"

namespace zolk::model_defaults {

enum class AccountPlan : std::uint8_t {
    plus20,
    pro100,
    pro,
    pro500,
    claude_pro,
    claude_max,
    claude_ultra,
    antigravity,
};

inline constexpr std::size_t kAccountPlanCount = 8;

// The name kept in model-plan.json ("plus20", "claude_max", …).
[[nodiscard]] std::string_view stored_name(AccountPlan plan);
// The name shown to the person ("Plus", "Pro 200", …).
[[nodiscard]] std::string_view display_name(AccountPlan plan);
// Exact comparison with the eight stored names; any other text is no plan.
[[nodiscard]] std::optional<AccountPlan> account_plan_from_stored_name(std::string_view name);

// The plan of an engine account record as the engine reports it, or none when it fits no known plan.
[[nodiscard]] std::optional<AccountPlan> account_plan_tier(Json const& account);
// A Claude account always has a plan; the plan text only tells which one.
[[nodiscard]] AccountPlan claude_account_plan(std::optional<std::string_view> plan);
// Whether the account's plan counts as paid, which decides whether it is recorded.
[[nodiscard]] bool has_premium_plan(Json const& account);

}  // namespace zolk::model_defaults
