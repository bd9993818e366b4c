// What a chat delivery adds to the user message that carried it, as the chat's event stream shows that message.
#pragma once

#include "app_store/forward.hpp"
#include "foundation/json.hpp"

namespace zolk::app_store {

// When `event` carries a user message item whose `client_id` has a chat delivery recorded, adds that delivery's
// `files`, `images` and `provenance` to the item; otherwise leaves the event as it is. Never fails.
void attach_delivery_files(AppStore& store, Json& event);

}  // namespace zolk::app_store
