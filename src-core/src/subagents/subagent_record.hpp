// The record the harness keeps of one native subagent: an engine thread that another thread spawned, filed under
// the chat thread at the top of its ancestry (its root). The harness's thread registry holds these records; this
// header converts them to and from their JSON form (the form the journal stores) and builds the public view that
// the interface receives.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::subagents {

// A native subagent thread. Statuses: "working", "stopping" and "unknown" are live; "idle", "not_loaded",
// "error" and "interrupted" are not.
struct Subagent {
    std::string id;      // the subagent's engine thread id
    std::string parent;  // the thread that spawned it: a root or another subagent
    std::string root;    // the chat's engine thread at the top of its ancestry
    std::string name;    // display name
    std::optional<std::string> role;
    std::string status;
    std::optional<std::string> turn_id;      // the latest turn of the subagent the harness has seen
    std::optional<std::string> turn_status;  // the engine's status text of that turn
    std::int64_t updated_at = 0;             // the thread's `updatedAt` as the engine reports it
    bool stop_requested = false;             // an interrupt of the current turn was asked for

    bool operator==(Subagent const&) const = default;
};

// The subagent records by thread id.
using SubagentTable = std::map<std::string, Subagent, std::less<>>;

// "working", "stopping" or "unknown": the subagent may still be working for its parent.
[[nodiscard]] bool subagent_status_is_live(Subagent const& record);

// Reads the JSON form: `id`, `parent`, `root`, `name` and `status` are required texts; `role`, `turn_id` and
// `turn_status` are texts, null or absent; `updated_at` a signed 64-bit integer (0 when absent);
// `stop_requested` a boolean (false when absent). Other members are ignored. Errors: stored_data_invalid.
[[nodiscard]] Result<Subagent> subagent_from_json(Json const& value);

// The JSON form with all ten members; an absent optional text is written as null.
[[nodiscard]] Json subagent_to_json(Subagent const& record);

// The public view: id, parent_thread_id, root_thread_id, name, role, status, turn_status, turn_id, updated_at,
// stop_requested, source "codex_native_subagent" and objective_completed false.
[[nodiscard]] Json subagent_view(Subagent const& record);

}  // namespace zolk::subagents
