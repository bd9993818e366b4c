#include "server/post_entry.hpp"

#include <string>

#include <boost/beast/http/field.hpp>

#include "server/error_answer.hpp"
#include "server/json_answer.hpp"
#include "server/router.hpp"
#include "service/dispatch/api_path_router.hpp"
#include "service/routes/api_entry.hpp"

namespace zolk::server {

namespace {

CoreError json_required() { return invalid_input("Se requiere una solicitud JSON."); }
CoreError too_large() { return invalid_input("Solicitud demasiado grande."); }
CoreError invalid_json() { return invalid_input("Solicitud JSON inválida."); }

// Exactly "application/json", byte for byte: no parameter, no other letter case.
bool is_json_content_type(http::request<http::string_body> const& message)
{
    auto const range = message.equal_range(http::field::content_type);
    return range.first != range.second && range.first->value() == "application/json";
}

boost::asio::awaitable<Answer> post_handler(RouteContext& context)
{
    ServerState const state = context.state;
    auto result = co_await handle_api_post(state, context.request);
    if (!result)
        co_return api_error_response(std::move(result).error());
    co_return json_answer(*result);
}

}  // namespace

boost::asio::awaitable<Result<Json>> handle_api_post(ServerState const& state, IncomingRequest& request)
{
    if (!is_json_content_type(request.message))
        co_return std::unexpected(json_required());
    std::string const path(request_path(request.message.target()));
    auto const ceiling = service::action_body_ceiling(path).value_or(kDefaultBodyLimit);
    auto const outcome = co_await request.body.read(ceiling);
    if (outcome != RequestBody::Outcome::Read)
        co_return std::unexpected(too_large());
    auto parsed = parse_json(request.message.body());
    if (!parsed)
        co_return std::unexpected(invalid_json());
    Json const body = std::move(*parsed);
    if (!state.service)
        co_return std::unexpected(service::route_not_available());
    service::ServerContext const server = service_context(state);
    co_return co_await service::answer_action(*state.service, server, path, body);
}

void install_action_routes(Router& router)
{
    for (std::string_view const pattern : {"/api/v2/{*path}", "/api/v2/attachments", "/api/v2/attachments/annotation",
                                           "/api/v2/chats/{cid}/programs", "/api/v2/chats/{cid}/browser-permissions"})
        (void)router.set_handler(pattern, RouteMethod::Post, post_handler, BodyUse::Own);
}

}  // namespace zolk::server
