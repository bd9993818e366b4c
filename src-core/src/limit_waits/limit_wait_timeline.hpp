// A chat's turns parked until the engine account's usage limit resets, shown in its timeline.
#pragma once

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/forward.hpp"

namespace zolk::limit_waits {

// Adds the chat's waiting turns to the record's `native_turns`, `native_timeline` and `messages`.
// Errors: none yet; the limit-wait file's once waits are kept.
[[nodiscard]] Result<void> add_limit_wait_timeline_items(service::Service& service, Json& chat);

}  // namespace zolk::limit_waits
