// The goal of each chat in the chat list.
#pragma once

#include "foundation/json.hpp"
#include "service/forward.hpp"

namespace zolk::goals {

// Sets `goal` on every chat of `answer`'s `chats` that has a goal. Cannot fail.
void attach_chats_goals(service::Service& service, Json& answer);

}  // namespace zolk::goals
