#include "server/server_state.hpp"

#include <string>

#include "foundation/uuid.hpp"

namespace zolk::server {

ServerState make_server_state(std::uint16_t port, std::shared_ptr<service::Service> service, ViewerStart ensure_viewer)
{
    ServerState state;
    state.host = "127.0.0.1:" + std::to_string(port);
    state.session_token = new_uuid_v4();
    state.csrf_token = new_uuid_v4();
    state.service = std::move(service);
    state.ensure_viewer = std::move(ensure_viewer);
    return state;
}

service::ServerContext service_context(ServerState const& state)
{
    return service::ServerContext{.csrf_token = state.csrf_token, .window_host = state.window_host};
}

}  // namespace zolk::server
