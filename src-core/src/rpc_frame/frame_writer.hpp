// The bytes of one frame the program writes to an engine.
#pragma once

#include <string>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::rpc_frame {

// The message as compact JSON (no white space between tokens, object members in ascending byte order of
// their keys, no `jsonrpc` member added) followed by exactly one line feed. Line feeds inside texts are
// escaped, so the frame's only line feed is its last byte.
// Errors: invalid_request (409) when the message cannot be encoded, as with a text that is not valid UTF-8;
// it is refused rather than repaired, so the engine never receives a text other than the one the caller gave.
[[nodiscard]] Result<std::string> encode_rpc_frame(Json const& message);

}  // namespace zolk::rpc_frame
