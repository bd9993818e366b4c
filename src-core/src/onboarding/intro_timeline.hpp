// The visible entries of the chat that hosts the onboarding introduction: the introduction's own turns are shown
// as the person should see them (their files, images, provenance and origin), not as the engine recorded them.
#pragma once

#include "app_store/forward.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::onboarding {

// Rebuilds the record's visible message entries when the chat hosts the introduction (as the application store
// records it); other chats stay as they are. Errors: none yet; the introduction record's once it is kept.
[[nodiscard]] Result<void> filter_intro_timeline(app_store::AppStore& store, Json& chat);

}  // namespace zolk::onboarding
