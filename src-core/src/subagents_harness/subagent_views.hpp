// The harness's views of the native subagent threads filed under a root, as the interface receives them.
#pragma once

#include <string_view>

#include "foundation/json.hpp"

namespace zolk::harness {
class Harness;
}

namespace zolk::subagents_harness {

// {root_thread_id, agents (the public views of the root's subagents, in thread id order), source
// "codex_native_subagents", model_turn_sent false}.
[[nodiscard]] Json native_subagents_view(harness::Harness& harness, std::string_view root);

}  // namespace zolk::subagents_harness
