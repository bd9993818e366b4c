// The address check that every link bound for the built-in browser passes: `about:blank` and web addresses over
// http and https, without user names or passwords, with a usable host, and never on a port of the program's own
// local API. The browser's full address policy (with the ports of the other local servers as they bind) lives with
// the core's integrated browser; until the desktop can reach it, this check holds the fixed part of it.
#pragma once

#include <string>
#include <string_view>

#include "foundation/result.hpp"

namespace zolk::desktop {

// The address in its normal form: lower-case scheme and host, default port dropped, dot segments removed, an empty
// path written "/".
// Errors: invalid_url (400, "Añade una dirección válida."), url_denied (400, "Esta dirección no está permitida en
// el navegador.").
[[nodiscard]] Result<std::string> check_browser_url(std::string_view address);

}  // namespace zolk::desktop
