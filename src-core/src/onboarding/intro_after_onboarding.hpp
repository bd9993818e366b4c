// The first-run introduction started by itself once the engine is ready after the person finished the onboarding.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "app_store/forward.hpp"
#include "foundation/json.hpp"

namespace zolk::onboarding {

// Starts the introduction with the trigger "engine_ready" when `engine_state` says "connected" and execution-ready,
// the onboarding is completed, and no introduction ran (or the last one failed after at most two attempts) and none
// was tried in the last minute, as the application store records them. Every failure is its own to log; the
// caller learns nothing.
[[nodiscard]] boost::asio::awaitable<void> start_intro_after_onboarding(app_store::AppStore& store,
                                                                       Json engine_state);

}  // namespace zolk::onboarding
