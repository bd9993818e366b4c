// The program's own form of an engine thread read: the chat's messages, its turns, its tool and command
// activity, and one timeline of messages and activity in thread order. The conversion is pure: no state, no lock,
// no input or output, and a malformed answer is refused whole.
#pragma once

#include <string>
#include <vector>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "native_history/forward.hpp"

namespace zolk::native_history {

struct NativeHistory {
    Json messages = Json::array();  // message entries (user and assistant), in thread order
    Json turns = Json::array();  // one turn entry per turn, in thread order
    Json activity = Json::array();  // activity entries (every other item), in thread order
    // Every message and activity entry, interleaved in thread order; an entry's `order` is its index here.
    Json timeline = Json::array();

    // The object form: the four lists, `source` "codex" and `confirmed` true.
    [[nodiscard]] Json to_json() const&;
    [[nodiscard]] Json to_json() &&;
};

// Converts the `thread` object of a `thread/read` answer. Turn ids and item ids must each be unique over the
// whole thread: the stored history keys its rows by them.
// Errors: invalid_thread_response (no `turns` list; a turn without a non-empty text id, with an id seen before
// or without an `items` list; an item without a text `type`, without a non-empty text id or with an id seen
// before; an agentMessage without a text `text`; a userMessage without a `content` list).
[[nodiscard]] Result<NativeHistory> convert_thread_read(Json const& thread);

// The `text` of each content part of type "text" whose `text` is a text, in order.
[[nodiscard]] std::vector<std::string> user_message_texts(Json const& parts);

}  // namespace zolk::native_history
