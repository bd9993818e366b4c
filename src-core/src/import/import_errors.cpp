#include "import/import_errors.hpp"

namespace zolk::import {

CoreError import_continuation_required()
{
    return core_error("import_continuation_required",
                      "Este chat todavía necesita su primer mensaje desde el compositor de Zolk.", 409);
}

CoreError import_continuation_folder_missing()
{
    return core_error("import_continuation_folder_missing",
                      "Elige una carpeta local existente para continuar. El historial importado está conservado.", 400);
}

}  // namespace zolk::import
