#include "platform/platform_errors.hpp"

namespace zolk::platform {

CoreError open_failed(std::string_view message) { return core_error("open_failed", message, 500); }

CoreError credential_unavailable()
{
    return core_error("credential_unavailable",
                      "La conexión requiere recuperar su autorización; no se usará otra cuenta.", 409);
}

}  // namespace zolk::platform
