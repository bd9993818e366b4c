// The person's sections (stored as sessions): created, renamed, ordered and deleted through one path.
#include "service/routes/chat_collection_routes.hpp"
#include "service/routes/route_areas.hpp"
#include "service/routes/row_builders.hpp"

namespace zolk::service {

AreaRoutes section_area()
{
    using namespace rows;
    return AreaRoutes{
        .name = "sections",
        .routes = {{"/api/v2/sessions", any(), sections_route}},
    };
}

}  // namespace zolk::service
