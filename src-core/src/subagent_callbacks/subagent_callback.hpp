// One notice from a native subagent back to its root chat: a row of zolk_subagent_callbacks, and the JSON form
// that the callback turn's receipts and the chat timeline carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/json.hpp"

namespace zolk::subagent_callbacks {

struct SubagentCallback {
    std::string id;          // SHA-256 of the profile, root, child, child turn and kind
    std::string profile;     // profile id when recorded
    std::string account;     // engine account key when recorded
    std::string root;        // the root chat's engine thread, which gets the callback turn
    std::string parent;      // the thread that spawned the subagent
    std::string child;       // the subagent's own thread
    std::string child_turn;  // the subagent turn whose event produced the notice
    std::string kind;        // "completion", "failure", "approval" or "message"
    std::int64_t event_id = 0;
    std::string state;
    std::optional<std::string> operation;  // the callback turn's operation, once claimed
    std::optional<std::string> turn;       // the callback turn, once finished
};

// A subagent's notice is never the person's authorization: `human_authorization` is always false.
[[nodiscard]] Json subagent_callback_json(SubagentCallback const& callback);

}  // namespace zolk::subagent_callbacks
