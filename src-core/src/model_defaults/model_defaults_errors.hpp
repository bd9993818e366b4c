// The refusals of the default-model checks.
#pragma once

#include <string_view>

#include "foundation/core_error.hpp"

namespace zolk::model_defaults {

// default_model_unavailable, 409, "El catálogo del motor de Zolk no incluye <model>. Esto no confirma una
// restricción de tu cuenta; …": the engine's catalogue does not list the default model.
[[nodiscard]] CoreError default_model_unavailable(std::string_view model);

// default_reasoning_unavailable, 409, "El motor no anuncia el razonamiento solicitado para el modelo
// predeterminado.".
[[nodiscard]] CoreError default_reasoning_unavailable();

// default_model_mismatch, 409, "El motor no confirmó el modelo y razonamiento solicitados. Zolk no enviará el
// mensaje con una sustitución.": the engine's answer runs another model or effort than the one asked for.
[[nodiscard]] CoreError default_model_mismatch();

// default_model_mismatch, 409, "El motor todavía no confirmó el modelo y razonamiento solicitados. El mensaje no se
// enviará con una sustitución.": a change of a thread's default that the engine has not confirmed yet, refused
// before the turn goes out.
[[nodiscard]] CoreError default_model_unconfirmed();

}  // namespace zolk::model_defaults
