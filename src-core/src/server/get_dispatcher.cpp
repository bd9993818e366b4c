#include "server/get_dispatcher.hpp"

#include <optional>
#include <vector>

#include "foundation/path_text.hpp"
#include "server/error_answer.hpp"
#include "server/get_read_table.hpp"
#include "server/incoming_request.hpp"
#include "server/json_answer.hpp"
#include "server/router.hpp"
#include "server/server_state.hpp"
#include "service/api_path_router.hpp"

namespace zolk::server {

namespace {

CoreError unknown_get_path()
{
    return not_found("Ruta desconocida.");
}

// What a recognised path is answered with: its read and the id the read is about. No read: the path is unknown.
struct Recognised {
    ReadOperation read = nullptr;
    std::string_view id;
};

std::optional<Recognised> segment_route(std::string_view path)
{
    auto const segments = split_request_path(path);
    if (segments.size() < 6 || segments[1] != "api" || segments[2] != "v2")
        return std::nullopt;
    for (SegmentRead const& row : segment_reads()) {
        if (segments[3] == row.collection && segments[5] == row.action && segments.size() >= row.min_segments &&
            segments.size() <= row.max_segments)
            return Recognised{.read = row.read, .id = segments[4]};
    }
    return std::nullopt;
}

Recognised recognise(std::string_view path)
{
    if (auto segment = segment_route(path))
        return *segment;
    if (is_import_path(path))
        return Recognised{.read = import_read(), .id = {}};
    if (ExactRead const* exact = find_exact_read(path))
        return Recognised{.read = exact->read, .id = {}};
    for (PrefixRead const& row : prefix_reads()) {
        if (!path.starts_with(row.prefix))
            continue;
        std::string_view const id = path.substr(row.prefix.size());
        if (row.takes_id(id))
            return Recognised{.read = row.read, .id = id};
    }
    return Recognised{};
}

boost::asio::awaitable<Answer> answer_get(RouteContext& context)
{
    auto result = co_await dispatch_api_get(context.state, context.request.message.target());
    if (!result)
        co_return api_error_response(std::move(result).error());
    co_return json_answer(*result);
}

}  // namespace

boost::asio::awaitable<Result<Json>> dispatch_api_get(ServerState const& state, std::string_view target)
{
    std::string_view const path = request_path(target);
    Recognised const recognised = recognise(path);
    if (!recognised.read)
        co_return std::unexpected(unknown_get_path());
    if (!state.service)
        co_return std::unexpected(service::route_not_available());
    ReadRequest const request{.state = state, .service = *state.service, .target = target, .id = recognised.id};
    co_return co_await recognised.read(request);
}

void install_read_routes(Router& router)
{
    for (std::string_view const pattern : {"/api/bootstrap", "/api/v2/{*path}"})
        router.set_handler(pattern, RouteMethod::Get, answer_get, BodyUse::Standard);
}

}  // namespace zolk::server
