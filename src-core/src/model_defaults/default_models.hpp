// The built-in default model choices: five slots per account plan. Slot 0 is the principal chat's default and
// slot 1 the other chats'; slots 2 and 3 are taken by the routine dispatcher; slot 4 is a model without reasoning
// effort whose id the onboarding takes a short word from.
#pragma once

#include <cstddef>

#include "model_defaults/account_plan.hpp"
#include "model_defaults/model_choice.hpp"

namespace zolk::model_defaults {

inline constexpr std::size_t kModelSlotCount = 5;
inline constexpr std::size_t kPrincipalSlot = 0;
inline constexpr std::size_t kAgentSlot = 1;
inline constexpr std::size_t kLightestSlot = 4;  // the model without effort

// The default of `slot` (0 to 4) for `plan`, as an owned copy. A slot past 4 reads as slot 4.
[[nodiscard]] Choice default_model_for_plan(AccountPlan plan, std::size_t slot);

}  // namespace zolk::model_defaults
