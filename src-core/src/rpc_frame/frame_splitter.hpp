// Cutting the engine's standard output into frames: one JSON value per line, ended by a line feed. The
// splitter does no I/O; the connection's reader feeds it what it reads and acts on each outcome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/json.hpp"
#include "rpc_frame/frame_id_scanner.hpp"
#include "rpc_frame/frame_outcome.hpp"

namespace zolk::rpc_frame {

// Holds the frame being read: its bytes up to kMaxFrameBytes, its byte count and its id scan. Past the
// limit the bytes are released and only counted and scanned until the line feed, so a line of any length
// costs at most kMaxFrameBytes of memory. Owned by one reader; not shared between threads.
//
// The reader's loop:
//     for (;;) {
//         if (buffer is empty) { read; on error give FrameReadError; on end of stream give finish(); }
//         auto step = splitter.feed(buffer);
//         drop step.consumed bytes from buffer;
//         if (step.outcome) give *step.outcome;
//     }
class FrameSplitter {
public:
    struct Step {
        std::size_t consumed = 0;             // bytes taken from the input, the line feed included
        std::optional<FrameOutcome> outcome;  // set when those bytes ended a frame
    };

    // Takes the bytes up to and including the first line feed among `bytes` (all of them when there is
    // none). When a line feed ends the frame, the outcome is a message, too large or invalid, and the bytes
    // after the line feed are left to the next call. A carriage return before the line feed is white space
    // around the value, so "…}\r\n" reads as "…}\n".
    [[nodiscard]] Step feed(std::string_view bytes);

    // The stream ended: invalid (with the scanned id) when a frame was started and not ended, otherwise end
    // of stream. The splitter is then ready for a new stream.
    [[nodiscard]] FrameOutcome finish();

    // Memory held for the frame being read, in bytes; never above kMaxFrameBytes.
    [[nodiscard]] std::size_t held_bytes() const { return m_frame.capacity(); }

private:
    void keep(std::string_view bytes);
    [[nodiscard]] FrameOutcome end_frame(std::string_view last_bytes);
    void reset();

    std::vector<char> m_frame;     // bytes of the frame so far, empty once it is too large
    std::uint64_t m_byte_count = 0;  // bytes of the frame seen so far, saturating; tells a started frame
    bool m_too_large = false;
    FrameIdScanner m_scanner;
};

// One frame's bytes (line feed excluded) as a message: exactly one JSON value in UTF-8, optionally surrounded
// by JSON white space, nested at most kMaxFrameDepth deep. Nothing for anything else, an empty line included.
[[nodiscard]] std::optional<Json> parse_rpc_frame(std::string_view frame);

}  // namespace zolk::rpc_frame
