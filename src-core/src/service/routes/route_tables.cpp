#include "service/routes/route_tables.hpp"

#include "service/routes/route_areas.hpp"
#include "service/routes/route_match.hpp"

namespace zolk::service {

namespace {

// The areas in the order their rows are gathered.
constexpr AreaRoutes (*kAreas[])() = {
    start_area,  chat_area,      section_area,   engine_area,   model_area,      window_area,       diagnostic_area,
    import_area, update_area,    setting_area,   memory_area,   automation_area, evolve_area,       skill_area,
    mod_area,    collection_area, integration_area, browser_area, file_area,
};

template <class Row, class Map>
Row const* find_in(Map const& index, std::string_view key)
{
    auto const found = index.find(key);
    return found == index.end() ? nullptr : found->second;
}

}  // namespace

RouteTables::RouteTables()
{
    for (auto const area : kAreas)
        m_areas.push_back(area());
    // The rows are indexed once every area is in place, so the pointers stay valid.
    for (auto const& area : m_areas) {
        for (auto const& zone : area.zones)
            m_zones.push_back(&zone);
        for (auto const& read : area.reads) {
            if (path_form(read.path) == PathForm::exact)
                m_exact_reads.try_emplace(read.path, &read);
            else
                m_segment_reads.push_back(&read);
        }
        for (auto const& entry : area.entries) {
            if (path_form(entry.path) == PathForm::exact)
                m_exact_entries.try_emplace(entry.path, &entry);
            else
                m_segment_entries.push_back(&entry);
        }
        for (auto const& action : area.actions)
            m_actions.push_back(&action);
        for (auto const& route : area.routes) {
            switch (path_form(route.path)) {
            case PathForm::exact:
                m_exact_routes.try_emplace(route.path, &route);
                break;
            case PathForm::prefix:
                m_prefix_routes.push_back(&route);
                break;
            case PathForm::segments:
                m_segment_routes.push_back(&route);
                break;
            }
        }
        for (auto const& action : area.chat_actions)
            m_chat_actions.try_emplace(action.name, &action);
    }
}

RouteZone const* RouteTables::zone_of(std::string_view path) const
{
    for (auto const* zone : m_zones) {
        if (path == zone->path)
            return zone;
    }
    return zone_beneath(path);
}

RouteZone const* RouteTables::zone_beneath(std::string_view path) const
{
    for (auto const* zone : m_zones) {
        if (path.size() > zone->path.size() && path.starts_with(zone->path) && path[zone->path.size()] == '/')
            return zone;
    }
    return nullptr;
}

ReadRoute const* RouteTables::exact_read(std::string_view path) const
{
    return find_in<ReadRoute>(m_exact_reads, path);
}

EntryRoute const* RouteTables::exact_entry(std::string_view path) const
{
    return find_in<EntryRoute>(m_exact_entries, path);
}

ApiRoute const* RouteTables::exact_route(std::string_view path) const
{
    return find_in<ApiRoute>(m_exact_routes, path);
}

ChatAction const* RouteTables::chat_action(std::string_view name) const
{
    return find_in<ChatAction>(m_chat_actions, name);
}

std::optional<std::uint64_t> RouteTables::body_ceiling(std::string_view path) const
{
    if (auto const* zone = zone_beneath(path))
        return zone->body_ceiling;
    if (auto const* route = exact_route(path))
        return route->body_ceiling;
    return std::nullopt;
}

RouteTables const& route_tables()
{
    static RouteTables const tables;
    return tables;
}

}  // namespace zolk::service
