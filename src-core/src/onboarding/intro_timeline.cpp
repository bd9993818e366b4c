#include "onboarding/intro_timeline.hpp"

namespace zolk::onboarding {

// FIXME: the introduction's turns come with the introduction itself; until it can start no chat hosts one, so no
// entry needs rebuilding.
Result<void> filter_intro_timeline(app_store::AppStore& /*store*/, Json& /*chat*/) { return {}; }

}  // namespace zolk::onboarding
