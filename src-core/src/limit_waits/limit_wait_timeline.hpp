// A chat's turns parked until the engine account's usage limit resets, shown in its timeline.
#pragma once

#include <filesystem>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::limit_waits {

// Adds the chat's waiting turns, as `core_dir`'s limit-wait file keeps them, to the record's `native_turns`,
// `native_timeline` and `messages`. Errors: none yet; the limit-wait file's once waits are kept.
[[nodiscard]] Result<void> add_limit_wait_timeline_items(std::filesystem::path const& core_dir, Json& chat);

}  // namespace zolk::limit_waits
