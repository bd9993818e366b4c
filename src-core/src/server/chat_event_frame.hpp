// The server-sent-event frame of the program's event streams (the chat stream and the mods stream): an "event:"
// line, an "id:" line on frames that carry one, a "data:" line and an empty line, each ended by one LF. The data
// text is compact JSON and so never holds a line break.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zolk::server {

struct ChatEventFrame {
    std::string_view event;
    std::optional<std::uint64_t> id;  // written in decimal when present
    std::string_view data;
};

// What a stream writes after a quiet spell so that the connection is seen alive: a comment line and the empty line.
inline constexpr std::string_view kEventStreamKeepAlive = ":\n\n";

// Appends the frame's bytes to `out`.
void append_event_frame(std::string& out, ChatEventFrame const& frame);

}  // namespace zolk::server
