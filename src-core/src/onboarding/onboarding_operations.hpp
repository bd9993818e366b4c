// Telling whether an engine operation belongs to the onboarding, from the onboarding's own rows.
#pragma once

#include <optional>
#include <string_view>

#include "app_store/forward.hpp"
#include "onboarding/onboarding_host.hpp"

namespace zolk::onboarding {

// The host conversation's row when its state is "starting" or "running" and its `operation_id` is present and
// equal to `operation_id`; none otherwise, also when the row cannot be read.
[[nodiscard]] std::optional<OnboardingHost> active_host_for_operation(app_store::AppStore& store,
                                                                      std::string_view operation_id);

}  // namespace zolk::onboarding
