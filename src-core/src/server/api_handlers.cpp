#include "server/api_handlers.hpp"

#include "server/router.hpp"

namespace zolk::server {

void install_api_handlers(Router& router)
{
    // One line per group of routes, each group installing its own handlers.
    (void)router;
}

}  // namespace zolk::server
