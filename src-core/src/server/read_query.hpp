// The query of a GET read as the reads look at it: form-urlencoded pairs, read in order, a later pair replacing an
// earlier one of the same name. Unlike parse_allowed_query, nothing is refused here; each read decides what its
// names and values must be.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace zolk::server {

using QueryValues = std::map<std::string, std::string, std::less<>>;

// The pairs of the text after the first "?" of `target` (none: no pairs): "+" read as a space, percent escapes
// decoded, invalid UTF-8 replaced by U+FFFD; empty pairs skipped; a pair without "=" has the empty value.
[[nodiscard]] QueryValues read_query(std::string_view target);

}  // namespace zolk::server
