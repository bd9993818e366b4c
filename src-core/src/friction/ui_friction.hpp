// The friction the interface itself notices (an error shown, a dead click, a slow action…), posted to
// /api/v2/friction. At most 120 events are written per clock minute (a window that restarts at each minute
// boundary, kept process-wide behind its own lock, apart from the debug log's).
#pragma once

#include <cstddef>
#include <filesystem>

#include "foundation/clock.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::friction {

inline constexpr std::size_t kUiFrictionPerMinute = 120;
inline constexpr std::size_t kUiFrictionDetailMembers = 12;
inline constexpr std::size_t kUiFrictionNameChars = 40;
inline constexpr std::size_t kUiFrictionTextChars = 400;

// Without a friction folder answers {"logged": false, "ok": true} without looking at the body; otherwise
// `write_ui_friction` into it. Errors: those of `write_ui_friction`.
[[nodiscard]] Result<Json> record_ui_friction(Json const& body, Clock const& clock = system_clock());

// Checks the body ({"kind", "detail"?}) and appends the event with the detail's members (names cut to 40
// characters, texts to 400) as its own. Answers {"logged": true, "ok": true}, or "logged": false when the minute's
// window is full. Errors: invalid_input (409, the generic sentence) for a body outside that shape; a refused body
// does not use up the window.
[[nodiscard]] Result<Json> write_ui_friction(std::filesystem::path const& folder, Json const& body,
                                             Clock const& clock = system_clock());

// Empties the per-minute window, as at process start.
void reset_ui_friction_window_for_testing();

}  // namespace zolk::friction
