// Adopting the native subagent threads the engine reports into the harness, and the harness's views of them.
// Adoption files a subagent under its root (see subagents/subagent_from_thread.hpp) and pins it to the folder it
// was first adopted with; the thread then belongs to the profile like the root itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {
class Harness;
}

namespace zolk::subagents_harness {

// Builds the record from the engine's thread object, checks its `cwd` (an absolute path to an existing folder,
// resolved through the file system) against the folder recorded for the thread, if any, and records the thread in
// the profile thread set, in `threads` (the resolved folder) and in `subagents` (replacing an earlier record).
// Takes the subagents, threads and state locks one at a time; never writes the journal (the caller does).
// Errors: subagent_scope_denied (the record building's refusals; a folder other than the recorded one),
// subagent_workspace_unavailable (no usable `cwd`). A refusal changes nothing.
[[nodiscard]] Result<void> check_subagent_scope(harness::Harness& harness, Json const& thread);

// {root_thread_id, agents (the public views of the root's subagents, by thread id), source
// "codex_native_subagents", model_turn_sent false}.
[[nodiscard]] Json native_subagents_view(harness::Harness& harness, std::string_view root);

// The distinct roots of the subagents whose status is "unknown", in ascending byte order.
[[nodiscard]] std::vector<std::string> unknown_subagent_roots(harness::Harness& harness);

}  // namespace zolk::subagents_harness
