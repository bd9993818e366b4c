#include "app_store/app_store_errors.hpp"

namespace zolk::app_store {

CoreError storage_unavailable()
{
    return core_error("storage_unavailable", "No se pudo preparar el almacenamiento de Zolk.", 500);
}

CoreError backup_invalid()
{
    return core_error("backup_invalid", "El respaldo no pasó la comprobación; la migración no se aplicó.", 500);
}

CoreError objective_missing()
{
    return core_error("objective_missing", "El objetivo guardado requiere recuperación.", 500);
}

CoreError name_person_owned()
{
    return core_error("name_person_owned",
                      "La persona le puso ese nombre a mano: cámbialo solo cuando ella te lo pida.", 409);
}

CoreError principal_chat_unavailable(std::string_view message)
{
    return core_error("principal_chat_unavailable", message, 409);
}

}  // namespace zolk::app_store
