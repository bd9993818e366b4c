// Building a subagent record from the thread object the engine reports, with the checks on its ancestry that keep a
// subagent under the root it descends from: it must have been spawned by a known root or by an adopted subagent of
// one, and it keeps the parent and root with which it was first recorded.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "subagents/subagent_record.hpp"

namespace zolk::subagents {

using ThreadIdSet = std::set<std::string, std::less<>>;

// The thread that spawned this one: `source.subAgent.thread_spawn.parent_thread_id` when it has the thread id
// shape, and when the object's top-level `parentThreadId`, present and not null, names the same thread.
[[nodiscard]] std::optional<std::string> subagent_parent_thread_id(Json const& thread);

// `given` when present, else the thread's `agentNickname` as bounded text of at most 100 characters.
[[nodiscard]] std::optional<std::string> fallback_agent_nickname(std::optional<std::string> given, Json const& thread);

// `given` when present, else `source.subAgent.thread_spawn.agent_nickname` as bounded text of at most 100 characters.
[[nodiscard]] std::optional<std::string> fallback_spawn_nickname(std::optional<std::string> given, Json const& thread);

// A new record for the thread, from copies the caller took: the known root threads (threads of the profile that
// are not subagents) and the subagents table. Carries over the recorded entry's turn fields, stop request and,
// when the thread names none, its name. Changes nothing.
// Errors: subagent_scope_denied (malformed id, no spawn parent, spawned by itself, a known root, an ancestry that
// does not lead through recorded subagents to a known root or that loops, a parent or root other than recorded).
[[nodiscard]] Result<Subagent> subagent_from_thread(Json const& thread, ThreadIdSet const& known_roots,
                                                    SubagentTable const& subagents);

}  // namespace zolk::subagents
