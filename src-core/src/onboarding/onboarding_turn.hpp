// What the onboarding fixes for a turn it starts itself: extra instructions for the introduction's turn, and the
// model its introduction or host conversation turn runs on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app_store/forward.hpp"
#include "model_defaults/model_choice.hpp"

namespace zolk::onboarding {

// "\n\n" and the introduction's own text for the introduction's working turn; the empty text for any other
// operation. Never fails.
[[nodiscard]] std::string onboarding_turn_instructions(app_store::AppStore& store, std::string_view operation_id);

// The introduction's model for its turn (from the introduction registry), else the host conversation's model for
// its current turn, else none. Never fails.
[[nodiscard]] std::optional<model_defaults::Choice> onboarding_turn_model_choice(app_store::AppStore& store,
                                                                               std::string_view operation_id);

}  // namespace zolk::onboarding
