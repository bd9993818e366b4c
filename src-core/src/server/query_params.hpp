// Reading a route's query parameters: only the names the route allows, each at most once.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

#include "foundation/result.hpp"

namespace zolk::server {

// The query of `target` (the text after its first "?"; none gives an empty map), read as
// application/x-www-form-urlencoded pairs ("+" as a space, percent escapes decoded, invalid UTF-8 replaced by
// U+FFFD), in order.
// Errors: invalid_input (409, the generic sentence) for a name outside `allowed` (even with an empty value) and for
// a name met a second time.
[[nodiscard]] Result<std::map<std::string, std::string, std::less<>>> parse_allowed_query(
    std::string_view target, std::initializer_list<std::string_view> allowed);

}  // namespace zolk::server
