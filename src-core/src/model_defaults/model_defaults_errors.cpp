#include "model_defaults/model_defaults_errors.hpp"

#include <string>

namespace zolk::model_defaults {

CoreError default_model_unavailable(std::string_view model)
{
    return core_error_with_message("default_model_unavailable",
                                   "El catálogo del motor de Zolk no incluye " + std::string(model) +
                                       ". Esto no confirma una restricción de tu cuenta; comprueba la versión del "
                                       "motor y su catálogo. Zolk conserva el modelo elegido y no lo sustituirá.",
                                   409);
}

CoreError default_reasoning_unavailable()
{
    return core_error("default_reasoning_unavailable",
                      "El motor no anuncia el razonamiento solicitado para el modelo predeterminado.", 409);
}

CoreError default_model_mismatch()
{
    return core_error("default_model_mismatch",
                      "El motor no confirmó el modelo y razonamiento solicitados. Zolk no enviará el mensaje con una "
                      "sustitución.",
                      409);
}

CoreError default_model_unconfirmed()
{
    return core_error("default_model_mismatch",
                      "El motor todavía no confirmó el modelo y razonamiento solicitados. El mensaje no se enviará "
                      "con una sustitución.",
                      409);
}

}  // namespace zolk::model_defaults
