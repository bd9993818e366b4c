// Collections shared with others, their canvases, and the design-system library.
#include "service/routes/route_areas.hpp"
#include "service/routes/row_builders.hpp"

namespace zolk::service {

AreaRoutes collection_area()
{
    using namespace rows;
    // FIXME: the collection and design views answer not_available until they exist.
    return AreaRoutes{
        .name = "collections",
        .reads = {{"/api/v2/collections", nullptr},           // the collections overview
                  {"/api/v2/collections/canvases", nullptr},  // the shared canvases
                  {"/api/v2/design-systems", nullptr}},       // the design library
        // Every collections request is admitted as a change before its body is looked at.
        .actions = {{.paths = {"/api/v2/collections"},
                     .before = change(),
                     .actions = {{"peek", step(contract({"action", "code"}))},
                                 {"join", step(contract({"action", "code"}))},
                                 {"sync", step(contract({"action"}))},
                                 {"open", step(contract({"action", "collection", "name"}))},
                                 {"leave", step(contract({"action", "collection"}))},
                                 {"codes", step(contract({"action", "collection"}))},
                                 {"create", step(contract({"action", "label"}))},
                                 {"publish", step(contract({"action", "collection", "kind", "name"}))},
                                 {"unpublish", step(contract({"action", "collection", "kind", "name"}))}},
                     .other = OtherAction::refuse}},
        .routes = {{"/api/v2/design-systems", first("Solo la persona cambia la biblioteca de sistemas de diseño.")}},
    };
}

}  // namespace zolk::service
