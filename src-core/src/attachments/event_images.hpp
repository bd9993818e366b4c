// The generated image that an engine event of a chat carries, made safe to hand to the interface: checked against
// the chat and its engine thread before the event goes out.
#pragma once

#include <string_view>

#include "app_store/forward.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/forward.hpp"

namespace zolk::attachments {

// Leaves every event whose `data`.`type` is not "imageGeneration" as it is. For an image generation it requires
// the chat's engine thread (1 to 149 letters, digits, "-" and "_") to be the event's `thread_id`.
// Errors: image_not_found (404) for a missing chat, a chat without such a thread or an event of another thread;
// storage_busy, storage_error.
[[nodiscard]] Result<void> resolve_event_image(service::Service& service, app_store::AppStore& store,
                                               std::string_view chat_id, Json& event);

}  // namespace zolk::attachments
