#include "subagents_harness/subagents_harness_errors.hpp"

namespace zolk::subagents_harness {

CoreError subagent_response_invalid() { return refusal("subagent_response_invalid"); }

CoreError subagent_cursor_invalid() { return refusal("subagent_cursor_invalid"); }

CoreError subagent_root_required() { return refusal("subagent_root_required"); }

}  // namespace zolk::subagents_harness
