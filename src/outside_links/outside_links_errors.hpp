// The refusals of an address the integrated browser is asked to open.
#pragma once

#include "foundation/core_error.hpp"

namespace zolk::desktop {

// invalid_url, 400, "Añade una dirección válida.".
[[nodiscard]] CoreError invalid_url();
// url_denied, 400, "Esta dirección no está permitida en el navegador.".
[[nodiscard]] CoreError url_denied();

}  // namespace zolk::desktop
