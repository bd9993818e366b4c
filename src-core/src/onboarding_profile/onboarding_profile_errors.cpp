#include "onboarding_profile/onboarding_profile_errors.hpp"

namespace zolk::onboarding_profile {

CoreError onboarding_conflict(std::string_view message) { return core_error("onboarding_conflict", message, 409); }

}  // namespace zolk::onboarding_profile
