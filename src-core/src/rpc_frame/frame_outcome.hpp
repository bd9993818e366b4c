// What reading one frame of the engine's standard output can give. The splitter gives the first three and
// the end of stream; the reader adds the read error it meets on the stream itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <system_error>
#include <variant>

#include "foundation/json.hpp"

namespace zolk::rpc_frame {

// Longest frame read from an engine, counted without its line feed; one byte more makes it too large.
inline constexpr std::size_t kMaxFrameBytes = 67'108'864;
// Deepest nesting of arrays and objects accepted in a frame read from an engine.
inline constexpr std::size_t kMaxFrameDepth = 127;

// A frame holding one JSON value (of any type: an array or a number is a message too).
struct FrameMessage {
    Json message;
};

// A frame longer than kMaxFrameBytes; its bytes were counted and scanned, not kept.
struct FrameTooLarge {
    std::optional<std::uint64_t> request_id;  // the top-level `id` its bytes carried, if usable
};

// A frame that is not one JSON value, or that the end of the stream cut short.
struct FrameInvalid {
    std::optional<std::uint64_t> request_id;
};

struct FrameEndOfStream {};

struct FrameReadError {
    std::error_code error;
};

using FrameOutcome = std::variant<FrameMessage, FrameTooLarge, FrameInvalid, FrameEndOfStream, FrameReadError>;

}  // namespace zolk::rpc_frame
