// The pending usage-limit wait of each chat in the chat list.
#pragma once

#include "foundation/json.hpp"
#include "service/forward.hpp"

namespace zolk::limit_waits {

// Sets `limit_wait` on every chat of `answer`'s `chats` that has a pending limit wait. Cannot fail.
void attach_chats_limit_waits(service::Service& service, Json& answer);

}  // namespace zolk::limit_waits
