// Filling the detail-less chat tool calls of a whole engine thread read from the recorded tool steps, so a chat's
// history shows what each `guion`, `aviso_visto` or `chat_message` call did.
#pragma once

#include <span>

#include "foundation/json.hpp"

namespace zolk::tool_steps {

// For every turn of the thread's `turns`, the k-th chat tool call of a tool takes the view of the k-th step
// recorded for that turn and tool (file order); calls without a matching step, or that already carry details, are
// left as they are. Nothing happens without steps or when `turns` is not a list.
void enrich_thread_tool_items(Json& thread, std::span<Json const> steps);

}  // namespace zolk::tool_steps
