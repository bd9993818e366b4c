// Self-improvement ("Evolve"): its settings and status, its forum, its inbox, its experiments and proposals.
#include "service/routes/route_areas.hpp"
#include "service/routes/row_builders.hpp"

namespace zolk::service {

AreaRoutes evolve_area()
{
    using namespace rows;
    // FIXME: the Evolve views and actions answer not_available until Evolve exists.
    return AreaRoutes{
        .name = "evolve",
        .reads = {{"/api/v2/evolve", nullptr},        // the Evolve settings, outbox and status
                  {"/api/v2/evolve/forum", nullptr},  // the Evolve forum and open experiments
                  {"/api/v2/evolve/inbox", nullptr},  // the Evolve inbox
                  {.path = "/api/v2/evolve/inbox/{line_id}", .min_id_bytes = 1, .max_id_bytes = 80}},  // one line
        // The experiment and the proposals own their paths; any other action on the inbox applies one of its lines.
        .actions = {{.paths = {"/api/v2/evolve/experiment"},
                     .before = contract({"action"}),
                     .actions = {{"review_now", {}}},
                     .other = OtherAction::refuse},
                    {.paths = {"/api/v2/evolve/proactive"},
                     .before = contract({"action", "id"}),
                     .actions = {{"dismiss", {}}, {"accept", {}}},
                     .other = OtherAction::refuse},
                    {.paths = {"/api/v2/evolve/inbox"},
                     .actions = {{"read_all", step(contract({"action"}))},
                                 {"read", step(contract({"action", "id"}))}},
                     .otherwise = step(contract({"action", "id", "option"}))}},
        .routes = {{"/api/v2/evolve", first("Solo la persona cambia estos ajustes.")}},
    };
}

}  // namespace zolk::service
