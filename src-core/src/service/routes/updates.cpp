// Updates of the program and its shutdown: their status, the person's decisions on an update, and the updater's
// readiness signal, the one path served while an update is being applied.
#include "service/routes/route_areas.hpp"
#include "service/routes/row_builders.hpp"
#include "service/dispatch/api_path_router.hpp"
#include "service/service.hpp"
#include "service/startup_hooks.hpp"
#include "update/shutdown_tracker.hpp"

namespace zolk::service {

namespace {

boost::asio::awaitable<Result<Json>> update_read(ReadRequest const& request)
{
    co_return update_status_view(request.service);
}

// A copy of this run's shutdown status record.
boost::asio::awaitable<Result<Json>> shutdown_read(ReadRequest const& request)
{
    co_return request.service.shutdown().status.copy();
}

}  // namespace

AreaRoutes update_area()
{
    using namespace rows;
    // FIXME: what closing now would interrupt answers not_available until its read exists.
    return AreaRoutes{
        .name = "updates",
        .reads = {{"/api/v2/update", update_read},
                  {"/api/v2/shutdown", shutdown_read},
                  {"/api/v2/shutdown/preview", nullptr}},
        .routes = {{.path = "/api/v2/update/ready", .rules = any(), .gate = UpdateGateRule::skipped},
                   {"/api/v2/update/defer", any()},
                   {"/api/v2/update/retry", any()},
                   {"/api/v2/update/apply", after_fields("Solo la persona aplica una actualización.", {})},
                   {"/api/v2/update/when_idle", after_fields("Solo la persona decide instalar la actualización.", {})},
                   {"/api/v2/update/open_installer", after_fields("Solo la persona abre el instalador.", {})}},
    };
}

}  // namespace zolk::service
