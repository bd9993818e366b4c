#include "service/routes/api_entry.hpp"

#include <vector>

#include "foundation/path_text.hpp"
#include "service/dispatch/action_dispatcher.hpp"
#include "service/dispatch/api_path_router.hpp"
#include "service/routes/route_match.hpp"
#include "service/routes/route_tables.hpp"

namespace zolk::service {

namespace {

// What a recognised read path is answered with: its row's read (none: not built) and the id the read is about.
struct RecognisedRead {
    ReadOperation read = nullptr;
    std::string_view id;
};

std::optional<RecognisedRead> recognise_read(RouteTables const& tables, std::string_view path)
{
    if (auto const* zone = tables.zone_of(path))
        return RecognisedRead{.read = zone->read, .id = {}};
    if (auto const* exact = tables.exact_read(path))
        return RecognisedRead{.read = exact->read, .id = {}};
    auto const segments = split_request_path(path);
    for (auto const* row : tables.segment_reads()) {
        if (!segments_fit(row->path, segments))
            continue;
        std::string_view const id = first_named_piece(row->path, segments);
        if (id_fits(id, row->min_id_bytes, row->max_id_bytes))
            return RecognisedRead{.read = row->read, .id = id};
    }
    return std::nullopt;
}

EntryRoute const* find_entry(RouteTables const& tables, std::string_view path,
                             std::span<std::string_view const> segments)
{
    if (auto const* exact = tables.exact_entry(path))
        return exact;
    for (auto const* row : tables.segment_entries()) {
        if (segments_fit(row->path, segments))
            return row;
    }
    return nullptr;
}

}  // namespace

boost::asio::awaitable<Result<Json>> answer_read(Service& service, ServerContext const& server, std::string_view path,
                                                 ReadQuery const& query)
{
    auto const recognised = recognise_read(route_tables(), path);
    if (!recognised)
        co_return std::unexpected(not_found("Ruta desconocida."));
    if (!recognised->read)
        co_return std::unexpected(route_not_available());
    ReadRequest const request{.service = service, .server = server, .query = query, .id = recognised->id};
    co_return co_await recognised->read(request);
}

boost::asio::awaitable<Result<Json>> answer_action(Service& service, ServerContext const& server,
                                                   std::string_view path, Json const& body)
{
    auto const segments = split_request_path(path);
    if (auto const* entry = find_entry(route_tables(), path, segments)) {
        if (!entry->run)
            co_return std::unexpected(route_not_available());
        EntryRequest const request{
            .service = service, .server = server, .path = path, .body = body, .segments = segments};
        co_return co_await entry->run(request);
    }
    co_return co_await handle_service_request(service, path, body);
}

std::optional<std::uint64_t> action_body_ceiling(std::string_view path)
{
    return route_tables().body_ceiling(path);
}

}  // namespace zolk::service
