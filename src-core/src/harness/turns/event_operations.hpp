// Small helpers the engine-message dispatcher shares: the record of an assistant message of a running turn and the
// turn an event belongs to.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json.hpp"

namespace zolk::harness {

// The harness event an assistant-message record is made from.
struct AgentMessageEvent {
    std::string_view thread_id;
    std::optional<std::string_view> turn_id;  // null in the record when none
    std::string_view item_id;
    Json const& data;       // the event's data: its `text` and `phase` start the record
    std::uint64_t event_id;  // the harness event's id
};

// The record stored under `key`, made first when absent as {thread_id, turn_id, item_id, type "agentMessage",
// role "assistant", body (the data's `text` when it is text, else empty), phase (the data's, null when absent),
// first_event_id, completed true}. An existing record is answered untouched.
Json& agent_message_entry(std::map<std::string, Json, std::less<>>& records, std::string_view key,
                          AgentMessageEvent const& event);

// The turn given explicitly, else the notification parameters' `turn.id` when it is text, else none.
[[nodiscard]] std::optional<std::string> event_turn_id(std::optional<std::string> explicit_turn_id,
                                                       Json const& params);

}  // namespace zolk::harness
