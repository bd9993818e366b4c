// The pending usage-limit wait of each chat in the chat list.
#pragma once

#include <filesystem>

#include "foundation/json.hpp"

namespace zolk::limit_waits {

// Sets `limit_wait` on every chat of `answer`'s `chats` that has a pending limit wait in `core_dir`'s file. Cannot
// fail.
void attach_chats_limit_waits(std::filesystem::path const& core_dir, Json& answer);

}  // namespace zolk::limit_waits
