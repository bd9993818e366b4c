// Whether a text is a public DNS host name: dotted lowercase labels under a real top-level domain, with no
// scheme, path, port or address, and never a local or reserved name. Callers lowercase first when they accept
// mixed case; the check itself changes nothing.
#pragma once

#include <string_view>

namespace zolk::net_names {

// At most 253 bytes; at least two labels of 1 to 63 bytes each of a-z, 0-9 and "-", none starting or ending with
// "-"; a top-level domain of at least two letters a-z that is not one of the reserved names (lan, home, corp, test,
// arpa, local, onion, private, invalid, example, internal, intranet, localhost).
[[nodiscard]] bool is_public_host_name(std::string_view text);

}  // namespace zolk::net_names
