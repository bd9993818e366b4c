// Version 4 UUIDs made by the program, and the textual forms accepted from callers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zolk {

using UuidBytes = std::array<std::uint8_t, 16>;

// A random version 4 UUID in lower case with hyphens (36 characters).
[[nodiscard]] std::string new_uuid_v4();

// Accepted forms: 32 hex digits; 8-4-4-4-12 with hyphens; that form in braces; that form after the
// lower-case prefix "urn:uuid:". Hex digits of either case.
[[nodiscard]] std::optional<UuidBytes> parse_uuid(std::string_view text);
[[nodiscard]] inline bool is_uuid_text(std::string_view text) { return parse_uuid(text).has_value(); }

// Fills `out` with bytes from the system's random source. Aborts when the source fails: nothing in the core
// can go on safely without it.
void fill_random_bytes(std::span<std::uint8_t> out);

}  // namespace zolk
