// The one matcher of the route tables' path forms (route_rows.hpp). Paths are compared byte for byte: no decoding and
// no folding of case or slashes. A path is looked at as its pieces: the text cut at every "/", the empty first piece
// kept ("/api/v2/x" gives "", "api", "v2", "x").
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zolk::service {

enum class PathForm : std::uint8_t {
    exact,     // the path itself
    segments,  // as many pieces as the form, each equal to the form's, except that a "{…}" piece matches any piece
    prefix,    // the text before a final "{*name}", and every path that begins with it
};

// The form of a row's path: a prefix when it ends in "{*name}", segments when any piece is "{…}", else exact.
[[nodiscard]] PathForm path_form(std::string_view form);

// Whether the pieces of a path fit a segment form (an exact path fits only itself).
[[nodiscard]] bool segments_fit(std::string_view form, std::span<std::string_view const> segments);

// The piece of a fitting path at the form's first named piece ("{name}", not "{}"); empty when it has none.
[[nodiscard]] std::string_view first_named_piece(std::string_view form, std::span<std::string_view const> segments);

// The text of a prefix form before its "{*name}".
[[nodiscard]] std::string_view form_prefix(std::string_view form);

// Whether `path` lies beneath the prefix form (is at least as long as its prefix and begins with it).
[[nodiscard]] bool beneath_prefix(std::string_view form, std::string_view path);

// The one id rule of the tables: `min_bytes` to `max_bytes` bytes (0: no upper bound) without a "/".
[[nodiscard]] bool id_fits(std::string_view id, std::size_t min_bytes, std::size_t max_bytes);

}  // namespace zolk::service
