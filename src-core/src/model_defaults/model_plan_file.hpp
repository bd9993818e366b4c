// model-plan.json in the core state folder: per engine ("codex", "claude", "antigravity"), the account plan in
// force, when it was recorded, and the plan before it. The account view reads it to tell since when the plan holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "foundation/json.hpp"
#include "model_defaults/account_plan.hpp"

namespace zolk::model_defaults {

// The engine's object from model-plan.json under `root` (the folder that holds `.zolk-runtime`), as a copy;
// JSON null when the file is missing, unreadable or not JSON, or the member is absent or not an object.
[[nodiscard]] Json read_model_plan(std::filesystem::path const& root, std::string_view engine);

// Records `plan` for `engine` at `now_ms` unless it is already the engine's recorded plan. The engine's member
// becomes {plan, name, since_ms, previous, previous_name}, the last two naming the plan it replaces (or null), and
// the other engines' members stay; the whole read, change and write run under the file's lock. True when a
// different, readable plan was on record before; false when the plan was already recorded or this is the engine's
// first record. A file that holds no JSON object is moved aside before it is replaced; when it cannot be moved, or
// the folder or the lock cannot be had, nothing is written and the answer is false. Failures of the write itself
// are not reported: the plan is recorded again the next time the account is seen.
bool record_account_plan(std::filesystem::path const& root, std::string_view engine, AccountPlan plan,
                         std::int64_t now_ms);

}  // namespace zolk::model_defaults
