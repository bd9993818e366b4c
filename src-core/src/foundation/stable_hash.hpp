#pragma once

#include <cstdint>
#include <string_view>

namespace zolk {

// SipHash-1-3 with both keys zero over the text's bytes followed by one byte 0xFF. The same value in every
// run and on every machine: callers use it as a change marker and a short identifier of a text.
[[nodiscard]] std::uint64_t stable_text_hash(std::string_view text);

}  // namespace zolk
