// model-plan.json in the core state folder: per engine ("codex", "claude", "antigravity"), the plan tier in
// force, when it was recorded, and the tier before it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "foundation/json.hpp"
#include "model_defaults/plan_tier.hpp"

namespace zolk::model_defaults {

// The engine's object from model-plan.json under `root` (the folder that holds `.zolk-runtime`), as a copy;
// JSON null when the file is missing, unreadable or not JSON, or the member is absent or not an object.
[[nodiscard]] Json read_model_plan(std::filesystem::path const& root, std::string_view engine);

// Records `tier` for `engine` at `now_ms` unless it is already the engine's recorded plan. The engine's
// member becomes {plan, name, since_ms, previous, previous_name}, the last two naming the tier it replaces
// (or null). True when a different, earlier recorded tier was replaced; false when the tier was already
// recorded, this is the engine's first record, or the file could not be taken for the change. Failures of
// the write itself are not reported: the tier is recorded again the next time the account is seen.
bool record_account_plan(std::filesystem::path const& root, std::string_view engine, PlanTier tier,
                         std::int64_t now_ms);

}  // namespace zolk::model_defaults
