// The refusals of the onboarding's pure rules.
#pragma once

#include <string_view>

#include "foundation/core_error.hpp"

namespace zolk::onboarding_profile {

// onboarding_conflict, 409, with the rule's own sentence: a stored onboarding that cannot be read, or a step out
// of the onboarding's order.
[[nodiscard]] CoreError onboarding_conflict(std::string_view message);

}  // namespace zolk::onboarding_profile
