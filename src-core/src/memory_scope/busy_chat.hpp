// Whether a chat of the chat list is busy: working on a turn, waiting for an approval, or with a background
// command still running in its engine thread. Work that outlives a turn must not be cut under a chat that is busy.
#pragma once

#include <optional>
#include <string>

#include "foundation/json.hpp"

namespace zolk::harness {
class Harness;
}

namespace zolk::memory_scope {

// The chat's `id` when it is a text and the chat is busy: its `state` is "running", "working", "stopping" or
// "approval_required", or its `thread_id` has at least one background command. Nothing otherwise.
[[nodiscard]] std::optional<std::string> is_busy_chat(harness::Harness& harness, Json const& chat);

}  // namespace zolk::memory_scope
