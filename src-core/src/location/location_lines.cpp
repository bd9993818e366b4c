#include "location/location_lines.hpp"

namespace zolk::location {

// FIXME: the location history (readings from the phone, named places, changes and settings in location.sqlite3)
// comes with the personal-context subsystem; until it exists there is no store, and a missing store gives no line.

std::optional<PlaceForTask> current_place_for_task(std::filesystem::path const& /*root*/, std::int64_t /*now_ms*/)
{
    return std::nullopt;
}

std::optional<std::string> location_presence_line(std::filesystem::path const& /*root*/, std::int64_t /*now_ms*/,
                                                  std::string_view /*zone*/)
{
    return std::nullopt;
}

std::optional<std::string> location_changes_line(std::filesystem::path const& /*root*/, std::int64_t /*now_ms*/,
                                                 std::string_view /*zone*/)
{
    return std::nullopt;
}

std::optional<std::string> task_place_line(PlaceForTask const& place)
{
    if (!place.receive || !place.places_in_encargos || !place.place)
        return std::nullopt;
    if (place.age_ms > kTaskPlaceMaxAgeMs)
        return std::nullopt;
    return "Lugar de la persona ahora (dato, sin posición): en " + *place.place + ".";
}

std::optional<std::string> encargo_place_line(std::filesystem::path const& root, std::int64_t now_ms)
{
    auto const place = current_place_for_task(root, now_ms);
    return place ? task_place_line(*place) : std::nullopt;
}

}  // namespace zolk::location
