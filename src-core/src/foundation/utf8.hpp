// UTF-8 text as the core measures and cleans it: characters are Unicode scalar values, invalid sequences
// read as U+FFFD, white space is Unicode White_Space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zolk {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the character at `pos` and advances past it; an invalid sequence yields U+FFFD and advances one byte.
[[nodiscard]] char32_t next_utf8_char(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

[[nodiscard]] bool is_valid_utf8(std::string_view text);
// A copy with every invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view text);
// Number of characters (scalar values).
[[nodiscard]] std::size_t utf8_length(std::string_view text);
// The first `n` characters.
[[nodiscard]] std::string utf8_prefix(std::string_view text, std::size_t n);

[[nodiscard]] bool is_unicode_white_space(char32_t c);
[[nodiscard]] std::string_view trim_unicode_white_space(std::string_view text);
[[nodiscard]] std::string_view trim_start_unicode_white_space(std::string_view text);

// Full Unicode lower-casing (the Kelvin sign becomes "k", for instance).
[[nodiscard]] std::string unicode_lower(std::string_view text);

}  // namespace zolk
