// Cleaning control characters out of text. A control character is one below U+0020 or in U+007F..U+009F.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zolk {

[[nodiscard]] constexpr bool is_control_char(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
[[nodiscard]] bool has_control_char(std::string_view text);

// Every control character becomes one space.
[[nodiscard]] std::string blank_control_chars(std::string_view text);
// Control characters dropped.
[[nodiscard]] std::string strip_control_chars(std::string_view text);
// Control characters dropped, then at most `max_chars` kept characters.
[[nodiscard]] std::string strip_control_chars_max(std::string_view text, std::size_t max_chars);

}  // namespace zolk
