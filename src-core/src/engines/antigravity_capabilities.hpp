#pragma once

#include <array>
#include <string_view>

#include "foundation/json.hpp"

namespace zolk::engines {

inline constexpr std::array<std::string_view, 4> kBuiltinAntigravityModels{
    "gemini-4-neon", "gemini-4-carbon", "gemini-4-hydrogen", "gemini-3.8-flash"};

inline constexpr std::string_view kAntigravitySignInHint =
    "Antigravity todavía no tiene sesión en Zolk. Ve a Configuración → General y conéctalo con tu cuenta de Google "
    "o con una clave de la API de Gemini. Zolk no ve tu contraseña.";

// What the Antigravity adapter can do. It keeps no goals of its own, so the record has no `goals` member.
[[nodiscard]] Json antigravity_engine_capabilities();

}  // namespace zolk::engines
