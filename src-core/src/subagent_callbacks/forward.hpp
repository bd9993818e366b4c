#pragma once

namespace zolk::subagent_callbacks {
struct SubagentCallback;
class SubagentCallbackStore;
}  // namespace zolk::subagent_callbacks
