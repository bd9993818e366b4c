// Recording the tool steps: after a call of `guion`, `aviso_visto` or `chat_message`, the program keeps the view the
// timeline shows of it (its arguments and, for the first two, its result) in the thread's step file, so that an
// engine that reports these calls without details can have them filled in later (tool_step_reader.hpp).
//
// All writes of all chats go through one process-wide lock, held from the read of the file to the rename of its
// replacement; the lock holds no state, so tests need no reset. Writing blocks on the disk: callers run it on a
// blocking worker thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::tool_steps {

// Steps kept per thread; past it the oldest are dropped.
inline constexpr std::size_t kMaxToolSteps = 2000;

// The view of one call, keys in byte order: `arguments` with the tool's own arguments (each missing one as null)
// and, for `guion` and `aviso_visto`, `result` {"content": [{"text": <result text>, "type": "text"}]}. The result
// text is the compact JSON of the answer, or of {"error_code", "message", "ok": false} for a failed call.
// Nothing for any other tool.
[[nodiscard]] std::optional<Json> tool_step_view(std::string_view tool, Json const& arguments,
                                                 Result<Json> const& outcome);

// Appends the step {tool, turn, view, wire} to the thread's file, unless a step with the same turn, tool and wire is
// already there or the thread id has no file; keeps the newest kMaxToolSteps. The file is replaced through a
// temporary sibling "<thread id>.<uuid>.tmp". Reports nothing: a failure leaves the file as it was, and a file that
// exists but cannot be read is never rewritten (its steps would be lost).
void record_tool_step(std::filesystem::path const& base, std::string_view thread_id, std::string_view turn_id,
                      std::string_view tool, std::string_view wire, Json view);

}  // namespace zolk::tool_steps
