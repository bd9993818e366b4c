// The features' hooks as the composition root registers them: the decorators of a chat's timeline and of the chat
// list, each in the place the answers have always had it, and the location lines of a turn's presence context.
// A new feature that lays entries over a timeline or the chat list writes its decorator in its own module (taking
// only the folder, store or runtime it reads) and is registered here, at its place in the order.
#pragma once

#include "service/feature_hooks.hpp"

namespace zolk::composition {

// Every feature's hooks, in their order. The same for every service.
[[nodiscard]] service::FeatureHooks feature_hooks();

}  // namespace zolk::composition
