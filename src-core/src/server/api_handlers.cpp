#include "server/api_handlers.hpp"

#include "server/chat_event_stream.hpp"
#include "server/post_entry.hpp"
#include "server/read_entry.hpp"
#include "server/router.hpp"

namespace zolk::server {

void install_api_handlers(Router& router)
{
    // One line per group of routes, each group installing its own handlers.
    install_action_routes(router);
    install_read_routes(router);
    install_event_stream_routes(router);
}

}  // namespace zolk::server
