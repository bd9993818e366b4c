// JSON as the core holds it. `Json` keeps object members in ascending byte order of their names (the order
// of every generic object the system writes); `OrderedJson` keeps insertion order for records whose fields
// are written in declared order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zolk {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Deepest nesting accepted from outside input; deeper texts are refused before parsing.
inline constexpr std::size_t kOutsideJsonMaxDepth = 128;

// The one equality of JSON values in the core: unlike `==`, a number 7 is not the number 7.0, and an
// integer equals another only by exact value (signed or unsigned storage does not matter).
[[nodiscard]] bool json_strict_equal(Json const& a, Json const& b);

// Compact text (no spaces), members in the value's own order; invalid UTF-8 in strings becomes U+FFFD.
[[nodiscard]] std::string compact_json(Json const& value);
[[nodiscard]] std::string compact_json(OrderedJson const& value);

// Parses text that came from outside. Nothing when it is not JSON or nests deeper than `max_depth`.
[[nodiscard]] std::optional<Json> parse_json(std::string_view text, std::size_t max_depth = kOutsideJsonMaxDepth);

// Nesting depth of a JSON text, counted without parsing (brackets inside strings ignored).
[[nodiscard]] std::size_t json_text_depth(std::string_view text);

// True when some element is an object whose "id" is a JSON string equal to `id`.
[[nodiscard]] bool json_items_any_id(std::span<Json const> items, std::string_view id);

// An object member, or null when the value is not an object or has no such member.
[[nodiscard]] Json const& json_member(Json const& object, std::string_view name);

// An integer within the signed 64-bit range (an unsigned one above it is none).
[[nodiscard]] std::optional<std::int64_t> json_signed_integer(Json const& value);

// A non-negative integer as unsigned; anything else (a negative number, a fraction, another type) reads as 0.
[[nodiscard]] std::uint64_t json_unsigned_or_zero(Json const& value);

// An object member's text, viewed in place; nothing when absent or another type.
[[nodiscard]] std::optional<std::string_view> json_text_member(Json const& object, std::string_view name);

// Reads an object member as text, nothing when absent or another type.
[[nodiscard]] std::optional<std::string> json_string_member(Json const& object, std::string_view name);

}  // namespace zolk
