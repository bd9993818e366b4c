#include "turn_failures/turn_failure_code.hpp"

#include <array>
#include <utility>

namespace zolk::turn_failures {

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

constexpr std::string_view kUsageLimitExceeded = "usageLimitExceeded";
constexpr std::string_view kOther = "other";

// The engine's error kinds and the code each is kept as.
constexpr std::array kCodeOfKind{
    Pair{"contextWindowExceeded", "contextWindowExceeded"},
    Pair{"sessionBudgetExceeded", "sessionBudgetExceeded"},
    Pair{"rateLimitExceeded", "rateLimitExceeded"},
    Pair{"flexUnavailable", "flexUnavailable"},
    Pair{"serverOverloaded", "serverOverloaded"},
    Pair{"internalServerError", "internalServerError"},
    Pair{"unauthorized", "unauthorized"},
    Pair{"badRequest", "badRequest"},
    Pair{"tooManyDenials", "tooManyDenials"},
    Pair{"threadRollbackFailed", "threadRollbackFailed"},
    Pair{"sandboxError", "sandboxError"},
    Pair{"cyberPolicy", "policy"},
    Pair{"misalignmentPolicyViolation", "policy"},
    Pair{"httpConnectionFailed", "connection"},
    Pair{"responseStreamConnectionFailed", "connection"},
    Pair{"responseStreamDisconnected", "connection"},
    Pair{"responseTooManyFailedAttempts", "connection"},
};

constexpr std::string_view kOtherMessage =
    "No se pudo completar: Codex terminó el turno con un error sin decir el motivo. Vuelve a enviar el mensaje; si "
    "se repite, prueba con «Sesión limpia».";

constexpr std::array kMessageOfCode{
    Pair{"contextWindowExceeded",
         "No se pudo completar: la conversación ya no cabe en el contexto del modelo. Usa «Sesión limpia» en este "
         "chat o sigue en uno nuevo."},
    Pair{"sessionBudgetExceeded",
         "No se pudo completar: esta sesión de Codex llegó a su tope. Usa «Sesión limpia» en este chat o sigue en "
         "uno nuevo."},
    Pair{"rateLimitExceeded",
         "No se pudo completar: Codex recibió demasiadas peticiones seguidas. Espera un momento y vuelve a enviar el "
         "mensaje."},
    Pair{"flexUnavailable",
         "No se pudo completar: ese modo de servicio de Codex no está disponible ahora. Vuelve a intentarlo en un "
         "rato."},
    Pair{"serverOverloaded",
         "No se pudo completar: los servidores de OpenAI están saturados. Vuelve a enviar el mensaje en un momento."},
    Pair{"internalServerError", "No se pudo completar: OpenAI tuvo un error interno. Vuelve a enviar el mensaje."},
    Pair{"unauthorized",
         "No se pudo completar: la sesión de Codex caducó o se cerró. Vuelve a iniciarla en Configuración → Cuentas "
         "y reenvía el mensaje."},
    Pair{"badRequest",
         "No se pudo completar: Codex rechazó la petición. Puede que tu cuenta no admita el modelo o el razonamiento "
         "elegidos; prueba con otro en el selector de modelo."},
    Pair{"tooManyDenials", "No se pudo completar: Codex se detuvo tras varias acciones rechazadas seguidas."},
    Pair{"threadRollbackFailed", "No se pudo completar: Codex no pudo deshacer la conversación hasta ese punto."},
    Pair{"sandboxError",
         "No se pudo completar: Codex no pudo ejecutar un comando en su entorno. Vuelve a intentarlo."},
    Pair{"policy", "No se pudo completar: OpenAI rechazó el mensaje por sus políticas de uso."},
    Pair{"connection",
         "No se pudo completar: se perdió la conexión con OpenAI. Comprueba internet y vuelve a enviar el mensaje."},
    Pair{kOther, kOtherMessage},
};

}  // namespace

std::optional<std::string_view> classify_turn_error(Json const& error)
{
    if (!error.is_object())
        return std::nullopt;
    auto const info = error.find("codexErrorInfo");
    std::string_view kind;
    if (info != error.end() && info->is_string())
        kind = info->get_ref<std::string const&>();
    else if (info != error.end() && info->is_object() && !info->empty())
        kind = info->begin().key();  // members are held in ascending key order
    else
        return kOther;
    if (kind == kUsageLimitExceeded)
        return std::nullopt;
    for (auto const& [engine_kind, code] : kCodeOfKind) {
        if (engine_kind == kind)
            return code;
    }
    return kOther;
}

std::string_view turn_failure_message(std::string_view code)
{
    for (auto const& [known, message] : kMessageOfCode) {
        if (known == code)
            return message;
    }
    return kOtherMessage;
}

}  // namespace zolk::turn_failures
