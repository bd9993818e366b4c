// Reading a request's query: the pairs as they stand, the reads' view (a later pair replaces an earlier one) and a
// route's allowed names (each at most once).
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/result.hpp"

namespace zolk::server {

using QueryValues = std::map<std::string, std::string, std::less<>>;

// The pairs of the text after the first "?" of `target` (none: no pairs), in order: read as
// application/x-www-form-urlencoded ("+" as a space, percent escapes decoded, invalid UTF-8 replaced by U+FFFD);
// empty pairs skipped; a pair without "=" has the empty value.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view target);

// The pairs as the GET reads look at them: a later pair replaces an earlier one of the same name; nothing is
// refused here, each read decides what its names and values must be.
[[nodiscard]] QueryValues read_query(std::string_view target);

// The pairs of `target` as `query_pairs` reads them, for a route that allows only some names.
// Errors: invalid_input (409, the generic sentence) for a name outside `allowed` (even with an empty value) and for
// a name met a second time.
[[nodiscard]] Result<QueryValues> parse_allowed_query(
    std::string_view target, std::initializer_list<std::string_view> allowed);

}  // namespace zolk::server
