// The default models of each role.
#include "service/routes/engine_routes.hpp"
#include "service/routes/route_areas.hpp"
#include "service/routes/row_builders.hpp"

namespace zolk::service {

AreaRoutes model_area()
{
    using namespace rows;
    // FIXME: the model overview answers not_available until the account and model overview exists.
    return AreaRoutes{
        .name = "models",
        .reads = {{"/api/v2/models", nullptr}},
        .routes = {{"/api/v2/models",
                    after_fields("Solo la persona puede cambiar los modelos por defecto.", {"role", "model", "effort"}),
                    models_route}},
    };
}

}  // namespace zolk::service
