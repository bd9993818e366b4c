// Skills: the engines' list, the person's own and learned skills, installing and disabling.
#include "service/routes/route_areas.hpp"
#include "service/routes/row_builders.hpp"

namespace zolk::service {

AreaRoutes skill_area()
{
    using namespace rows;
    // FIXME: the skill views and operations answer not_available until the skills library serves them.
    return AreaRoutes{
        .name = "skills",
        .reads = {{"/api/v2/skills", nullptr},         // the skills list as the engines see it
                  {"/api/v2/user-skills", nullptr}},   // the person's own and learned skills
        // The skill operation checks its own bodies; other actions on this path belong to the path router.
        .actions = {{.paths = {"/api/v2/user-skills"},
                     .actions = {{"learned_undo", step(change())},
                                 {"remove", step(change())},
                                 {"enable", step(change())},
                                 {"add", step(change())}},
                     .other = OtherAction::pass}},
        .routes = {{"/api/v2/user-skills", first("Solo la persona puede cambiar las skills.")},
                   {"/api/v2/skills/install", first("Solo la persona instala una skill.")},
                   {"/api/v2/skills/disable", any()}},
    };
}

}  // namespace zolk::service
