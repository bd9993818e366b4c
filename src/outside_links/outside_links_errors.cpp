#include "outside_links/outside_links_errors.hpp"

namespace zolk::desktop {

CoreError invalid_url() { return core_error("invalid_url", "Añade una dirección válida.", 400); }

CoreError url_denied() { return core_error("url_denied", "Esta dirección no está permitida en el navegador.", 400); }

}  // namespace zolk::desktop
