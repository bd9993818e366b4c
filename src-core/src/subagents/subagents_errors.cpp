#include "subagents/subagents_errors.hpp"

namespace zolk::subagents {

CoreError subagent_scope_denied() { return refusal("subagent_scope_denied"); }

}  // namespace zolk::subagents
