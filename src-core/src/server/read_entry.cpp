#include "server/read_entry.hpp"

#include "server/error_answer.hpp"
#include "server/incoming_request.hpp"
#include "server/json_answer.hpp"
#include "server/query_params.hpp"
#include "server/router.hpp"
#include "server/server_state.hpp"
#include "service/dispatch/api_path_router.hpp"
#include "service/routes/api_entry.hpp"

namespace zolk::server {

namespace {

boost::asio::awaitable<Answer> answer_get(RouteContext& context)
{
    auto result = co_await answer_api_get(context.state, context.request.message.target());
    if (!result)
        co_return api_error_response(std::move(result).error());
    co_return json_answer(*result);
}

}  // namespace

boost::asio::awaitable<Result<Json>> answer_api_get(ServerState const& state, std::string_view target)
{
    if (!state.service)
        co_return std::unexpected(service::route_not_available());
    QueryValues const query = read_query(target);
    service::ServerContext const server = service_context(state);
    co_return co_await service::answer_read(*state.service, server, request_path(target), query);
}

void install_read_routes(Router& router)
{
    for (std::string_view const pattern : {"/api/bootstrap", "/api/v2/{*path}"})
        router.set_handler(pattern, RouteMethod::Get, answer_get, BodyUse::Standard);
}

}  // namespace zolk::server
