#include "service/api_path_router.hpp"

namespace zolk::service {

CoreError route_not_available()
{
    return core_error("not_available", "Esta acción todavía no está implementada.", 503);
}

boost::asio::awaitable<Result<Json>> dispatch_api_route(Service&, std::string_view, Json const&, CallerKind)
{
    co_return std::unexpected(route_not_available());
}

}  // namespace zolk::service
