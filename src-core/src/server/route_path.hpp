// The route of a request path as logs show it: no query or fragment, and no identifiers.
#pragma once

#include <string>
#include <string_view>

namespace zolk::server {

// The path before the first "?" or "#", each "/"-separated segment kept or replaced by ":id". A segment
// becomes ":id" when it is longer than 40 bytes, parses as a UUID, or holds any character other than ASCII
// letters, digits, "-", "." and "_". Empty segments stay empty. "/api/v2/chats/<uuid>?x=1" gives
// "/api/v2/chats/:id".
[[nodiscard]] std::string path_before_query(std::string_view path);

}  // namespace zolk::server
