// The lines of a thread's developer instructions as usage accounting keeps them: a set of hashes of the long
// lines, so that the repetition of those lines in a later turn's input can be measured without keeping the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

namespace zolk::usage {

// Lines shorter than this, once trimmed of white space at both ends, are not hashed.
inline constexpr std::size_t kMinHashedLineBytes = 40;

// Adds to `out` the stable hash of every line of `text` (lines end at "\n", a "\r" before it is dropped, a last line
// without "\n" counts) that is at least 40 bytes long once trimmed; the trimmed line is hashed.
void long_line_hashes(std::string_view text, std::set<std::uint64_t>& out);

}  // namespace zolk::usage
