// What a chat turn is told about where the person is, read from the location history (`location.sqlite3` in the
// core state folder): for the principal chat the presence line and the place changes since the last report, for
// other chats only the current place, without position, and only while the settings allow places in tasks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zolk::location {

// How old the current place may be for a task chat to hear of it.
inline constexpr std::int64_t kTaskPlaceMaxAgeMs = 1'800'000;

// The location settings a task chat's place depends on, and the current place with its age.
struct PlaceForTask {
    bool receive = false;             // this computer takes the phone's readings
    bool places_in_encargos = false;  // the person lets tasks know the place
    std::optional<std::string> place;  // the named place the person is in, if any
    std::int64_t age_ms = 0;           // how long ago that place was determined
};

// The settings and the current place at `now_ms`; none when the location store does not exist or cannot be read.
[[nodiscard]] std::optional<PlaceForTask> current_place_for_task(std::filesystem::path const& root,
                                                                 std::int64_t now_ms);

// "Lugar de la persona ahora (dato, sin posición): en <place>." when receiving and places in tasks are both on
// and the place was determined at most 30 minutes ago; none otherwise.
[[nodiscard]] std::optional<std::string> task_place_line(PlaceForTask const& place);

// The presence line of the principal chat at `now_ms`, its times written in `zone`; none without a location store.
[[nodiscard]] std::optional<std::string> location_presence_line(std::filesystem::path const& root,
                                                                std::int64_t now_ms, std::string_view zone);

// The place changes since the last reported one, as one line (at most six); taking it marks them reported. None
// without a change or a location store.
[[nodiscard]] std::optional<std::string> location_changes_line(std::filesystem::path const& root, std::int64_t now_ms,
                                                               std::string_view zone);

// The encargo place line at `now_ms` (task_place_line of current_place_for_task); none without a location store.
[[nodiscard]] std::optional<std::string> encargo_place_line(std::filesystem::path const& root, std::int64_t now_ms);

}  // namespace zolk::location
