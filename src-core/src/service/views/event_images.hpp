// The generated image that an engine event of a chat carries, made safe to hand to the interface: checked against
// the chat and its engine thread before the event goes out. A view of the chat's event stream, so it lives with the
// service's other views of a chat; it reads the chat's thread from the application store.
#pragma once

#include <string_view>

#include "app_store/forward.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::service {

// Leaves every event whose `data`.`type` is not "imageGeneration" as it is. For an image generation it requires
// the chat's engine thread (1 to 149 letters, digits, "-" and "_") to be the event's `thread_id`.
// Errors: image_not_found (404) for a missing chat, a chat without such a thread or an event of another thread;
// storage_busy, storage_error.
[[nodiscard]] Result<void> resolve_event_image(app_store::AppStore& store, std::string_view chat_id, Json& event);

}  // namespace zolk::service
