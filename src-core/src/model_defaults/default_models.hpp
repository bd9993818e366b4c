// The built-in default model choices: five slots per plan tier. Slot 0 is the principal chat's default and
// slot 1 the other chats'; slots 2 and 3 are taken by the routine dispatcher; slot 4 is the tier's lightest
// model, which has no reasoning effort.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/json.hpp"
#include "model_defaults/model_choice.hpp"
#include "model_defaults/plan_tier.hpp"

namespace zolk::model_defaults {

inline constexpr std::size_t kModelSlotCount = 5;
inline constexpr std::size_t kPrincipalSlot = 0;
inline constexpr std::size_t kAgentSlot = 1;
inline constexpr std::size_t kLightestSlot = 4;

// The default of `slot` (0 to 4) for `tier`, as an owned copy. A slot past 4 reads as the lightest slot.
[[nodiscard]] Choice default_model_for_plan(PlanTier tier, std::size_t slot);

// For each entry of a catalogue model's `supportedReasoningEfforts`: its `reasoningEffort` text, or nothing
// when that member is missing or not a text.
[[nodiscard]] std::vector<std::optional<std::string>> collect_reasoning_efforts(std::span<Json const> entries);

}  // namespace zolk::model_defaults
