#include "engines/claude_capabilities.hpp"

namespace zolk::engines {

Json claude_engine_capabilities()
{
    Json context_window = Json::object();
    for (auto model : kBuiltinClaudeModels)
        context_window[std::string(model)] = 200000;
    return Json{
        {"steer", true},
        {"steerAttachments", true},
        {"imagesInMessage", true},
        {"backgroundTasks", true},
        {"warm", true},
        {"compactionNotice", true},
        {"accountSwitch", true},
        {"limitSignal", true},
        {"rateLimits", "reported_by_turns"},
        {"skills", "native"},
        {"toolDetails", "native"},
        {"goals", "native"},
        {"contextWindow", std::move(context_window)},
        {"minVersion", "2.1.280"},
        {"account",
         {{"login", "external"},
          {"label", "Claude Code"},
          {"loginHint",
           "Claude Code todavía no tiene sesión en Zolk. Ve a Configuración → General y pulsa «Iniciar sesión en "
           "Claude Code»: se abre el inicio de sesión oficial de Claude Code en tu navegador. Zolk no ve ni guarda "
           "tus credenciales."},
          {"logoutHint", "La sesión de Claude Code se cierra desde la terminal con «claude auth logout»."}}},
    };
}

}  // namespace zolk::engines
