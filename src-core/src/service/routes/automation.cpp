// What runs without the person at hand: routines, waits (the chats that wait, limit waits among them), webhooks, and
// the decisions they leave for the person.
#include "service/routes/route_areas.hpp"
#include "service/routes/row_builders.hpp"

namespace zolk::service {

namespace {

// The longest decision id.
constexpr std::size_t kDecisionIdMaxBytes = 120;

}  // namespace

AreaRoutes automation_area()
{
    using namespace rows;
    // FIXME: the routine, wait, webhook and decision views answer not_available until they exist.
    return AreaRoutes{
        .name = "automation",
        .reads = {{"/api/v2/routines", nullptr},                                      // the routines view
                  {"/api/v2/routines/archived", nullptr},                             // the archived routines
                  {.path = "/api/v2/routines/{routine_id}", .min_id_bytes = 1},       // one routine
                  {"/api/v2/waits", nullptr},                                         // the waiting chats
                  {"/api/v2/webhooks", nullptr},                                      // the webhooks view
                  {.path = "/api/v2/webhooks/{webhook_id}", .min_id_bytes = 1},       // one webhook
                  {"/api/v2/decisions", nullptr}},                                    // the decisions view
        .routes = {{"/api/v2/waits", first("Solo la persona cancela esperas desde Zolk; el chat usa zolk_esperas.")},
                   {"/api/v2/routines",
                    first("Solo la persona cambia las rutinas desde Configuración; el chat usa zolk_rutinas.")},
                   {"/api/v2/webhooks",
                    first("Solo la persona cambia los webhooks desde Configuración; el chat usa zolk_webhooks.")},
                   {"/api/v2/limit-wait", after_fields("Solo la persona detiene una espera.", {"chat_id", "action"})},
                   // The person is tested before the id (the rest of the path) is read.
                   {.path = "/api/v2/decisions/{*decision_id}",
                    .rules = first("Solo la persona resuelve las decisiones."),
                    .max_id_bytes = kDecisionIdMaxBytes}},
    };
}

}  // namespace zolk::service
