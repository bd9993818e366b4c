#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zolk {

// Appends two lower-case hex digits per byte, high nibble first.
void hex_lower(std::span<std::uint8_t const> bytes, std::string& out);
[[nodiscard]] std::string hex_lower(std::span<std::uint8_t const> bytes);

// The value of one hex digit of either case, or -1 for any other character.
[[nodiscard]] int hex_digit_value(char c);

}  // namespace zolk
