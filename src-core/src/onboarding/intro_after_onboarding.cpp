#include "onboarding/intro_after_onboarding.hpp"

namespace zolk::onboarding {

// FIXME: the introduction turn and its attempt record come with the onboarding introduction; until then none is
// started.
boost::asio::awaitable<void> start_intro_after_onboarding(app_store::AppStore& /*store*/, Json /*engine_state*/)
{
    co_return;
}

}  // namespace zolk::onboarding
