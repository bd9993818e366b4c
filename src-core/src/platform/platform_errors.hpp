// The refusals of the desktop-service stand-ins.
#pragma once

#include <string_view>

#include "foundation/core_error.hpp"

namespace zolk::platform {

// open_failed, 500: a folder or page could not be shown to the person. The opener itself answers with the generic
// sentence; a caller that knows what it was opening names it in its own sentence.
[[nodiscard]] CoreError open_failed(std::string_view message);

// credential_unavailable, 409, "La conexión requiere recuperar su autorización; no se usará otra cuenta.": the one
// refusal of sealing and opening secrets, whatever went wrong (size, label, damage, key). Callers either turn it
// into their own error or treat the secret as absent.
[[nodiscard]] CoreError credential_unavailable();

}  // namespace zolk::platform
