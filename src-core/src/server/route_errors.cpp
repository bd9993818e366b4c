#include "server/route_errors.hpp"

namespace zolk::server {

CoreError artifact_unavailable()
{
    return core_error("artifact_unavailable",
                      "No se pudo abrir este entregable de forma segura. El enlace original se conserva en el chat.",
                      409);
}

CoreError artifact_link()
{
    return core_error("artifact_link",
                      "Esta visualización es un enlace o tiene otro nombre fuera de la carpeta, así que no se abre "
                      "por seguridad.",
                      409);
}

CoreError media_failed()
{
    return core_error("media_failed", kGenericErrorMessage, 409);
}

}  // namespace zolk::server
