// The route tables of the local API: the rows of every area (route_areas.hpp) gathered by kind, in the areas' order,
// each exact path indexed. The stages walk them in their fixed matching order (route_rows.hpp); within one kind no
// two rows take the same path (route_tables_test checks it), so the order of the areas never decides a match.
//
// Built once, on first use, and then only read: any number of requests use them at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "service/routes/route_rows.hpp"

namespace zolk::service {

class RouteTables {
public:
    RouteTables();

    // Every area with its rows, in order.
    [[nodiscard]] std::span<AreaRoutes const> areas() const { return m_areas; }

    // The zone that `path` is or lies beneath, or none.
    [[nodiscard]] RouteZone const* zone_of(std::string_view path) const;
    // The zone that `path` lies beneath (the zone's own path excluded), or none.
    [[nodiscard]] RouteZone const* zone_beneath(std::string_view path) const;

    [[nodiscard]] ReadRoute const* exact_read(std::string_view path) const;
    [[nodiscard]] std::span<ReadRoute const* const> segment_reads() const { return m_segment_reads; }

    [[nodiscard]] EntryRoute const* exact_entry(std::string_view path) const;
    [[nodiscard]] std::span<EntryRoute const* const> segment_entries() const { return m_segment_entries; }

    [[nodiscard]] std::span<ActionRoute const* const> actions() const { return m_actions; }

    [[nodiscard]] ApiRoute const* exact_route(std::string_view path) const;
    [[nodiscard]] std::span<ApiRoute const* const> prefix_routes() const { return m_prefix_routes; }
    [[nodiscard]] std::span<ApiRoute const* const> segment_routes() const { return m_segment_routes; }
    [[nodiscard]] ChatAction const* chat_action(std::string_view name) const;

    // The ceiling of a POST body on `path` that its row or zone sets; none: the server's default.
    [[nodiscard]] std::optional<std::uint64_t> body_ceiling(std::string_view path) const;

private:
    template <class Row>
    using Index = std::unordered_map<std::string_view, Row const*>;

    std::vector<AreaRoutes> m_areas;
    std::vector<RouteZone const*> m_zones;
    Index<ReadRoute> m_exact_reads;
    std::vector<ReadRoute const*> m_segment_reads;
    Index<EntryRoute> m_exact_entries;
    std::vector<EntryRoute const*> m_segment_entries;
    std::vector<ActionRoute const*> m_actions;
    Index<ApiRoute> m_exact_routes;
    std::vector<ApiRoute const*> m_prefix_routes;
    std::vector<ApiRoute const*> m_segment_routes;
    Index<ChatAction> m_chat_actions;
};

// The tables of the program, built on first use.
[[nodiscard]] RouteTables const& route_tables();

}  // namespace zolk::service
