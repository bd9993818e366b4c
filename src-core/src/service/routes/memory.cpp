// The person's memory documents: the person's own, the curated changes and the sections.
#include "service/routes/route_areas.hpp"
#include "service/routes/row_builders.hpp"

namespace zolk::service {

namespace {

// The body ceiling of a write of the person's memory document.
constexpr std::uint64_t kMemoryBodyCeiling = 4'194'304;

}  // namespace

AreaRoutes memory_area()
{
    using namespace rows;
    // FIXME: the memory reads answer not_available until the memory views exist.
    return AreaRoutes{
        .name = "memory",
        .reads = {{"/api/v2/memory/user", nullptr},     // the person's memory document
                  {"/api/v2/memory/curated", nullptr},  // the memory-curation changes
                  {.path = "/api/v2/memory/section/{section_id}", .min_id_bytes = 1}},  // one section
        .routes = {{.path = "/api/v2/memory/user",
                    .rules = first("Solo la persona cambia su memoria desde Configuración."),
                    .body_ceiling = kMemoryBodyCeiling},
                   {"/api/v2/memory/curated", first("Solo la persona deshace un cambio de Memoria.")}},
    };
}

}  // namespace zolk::service
