// The person's settings: the assistant's style, the schedule ("Horario"), the interface's changes and language,
// discreet questions, notices, location and remote control.
#include "service/routes/route_areas.hpp"
#include "service/routes/row_builders.hpp"

namespace zolk::service {

AreaRoutes setting_area()
{
    using namespace rows;
    // FIXME: each settings view answers not_available until it exists.
    return AreaRoutes{
        .name = "settings",
        .reads = {{"/api/v2/interface/language", nullptr},  // the interface language view
                  {"/api/v2/location", nullptr},            // the location summary
                  {"/api/v2/notifications", nullptr},       // the notice settings view
                  {"/api/v2/remote", nullptr}},             // the remote access status
        .routes = {{"/api/v2/style", first("Solo la persona fija o deshace un rasgo de su asistente.")},
                   {"/api/v2/horario", first("Solo la persona decide sobre Horario.")},
                   {"/api/v2/interfaz", first("Solo la persona deshace o responde un cambio de la interfaz.")},
                   {"/api/v2/discreet-questions", first("Solo la persona responde una pregunta.")},
                   {"/api/v2/interface/language",
                    after_fields("Solo la persona cambia el idioma de Zolk.", {"choice", "language"})},
                   {"/api/v2/notifications",
                    after_fields("Solo la persona puede cambiar las notificaciones.", {"windows", "idle_minutes"})},
                   {"/api/v2/location",
                    after_fields("Solo la persona cambia la ubicación desde Configuración.",
                                 {"action", "receive", "exact", "places_in_encargos", "retention_days", "geocoder",
                                  "id", "name", "where", "radius_m", "home"})},
                   {"/api/v2/remote",
                    after_fields("Solo la persona puede cambiar el control remoto.", {"action", "device", "show"})}},
    };
}

}  // namespace zolk::service
