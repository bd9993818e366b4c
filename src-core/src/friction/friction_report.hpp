// Friction reports: a snapshot the person asks for when something went wrong. The interface sends its recent
// console output, its recent events and the chat it was showing; they are stored in a new dated folder of the
// friction folder, with the outcome of the main window's capture, and announced in the friction journal with a
// "report" event. Blocking (files, and the window capture that precedes it): run on a worker thread.
#pragma once

#include <filesystem>
#include <variant>

#include "foundation/clock.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "window_host/window_host.hpp"

namespace zolk::friction {

// What the caller got when it asked for the main window's picture: the image, the capture's error, or nothing (no
// window host in this process).
using CaptureOutcome = std::variant<std::monostate, window_host::CapturedImage, CoreError>;

// Asks the window host (when there is one) for the capture, then `create_friction_report` with it.
// Errors: those of `create_friction_report`.
[[nodiscard]] Result<Json> capture_and_report(Json const& body, std::shared_ptr<window_host::WindowHost> const& host,
                                              Clock const& clock = system_clock());

// `write_friction_report` into the friction folder. Errors: friction_unavailable (409, the generic sentence) when
// there is no friction folder, and those of `write_friction_report`.
[[nodiscard]] Result<Json> create_friction_report(Json const& body, CaptureOutcome const& capture,
                                                  Clock const& clock = system_clock());

// Writes friction/<date>/<time>[-n] under `folder` with console.json, events.json and chat.json, records the
// capture's outcome in the "report" event and answers {"capture", "folder", "ok": true}. The date and time come from
// the body's "when" ("YYYY-MM-DD/HH-MM-SS" in shape) or else from the clock, in UTC.
// Errors: invalid_input (409) for a body other than {"console": [...], "events": [...], "chat": null or {...},
// "when"?}; friction_unavailable (409) when the folder or a file cannot be written (what was written stays).
[[nodiscard]] Result<Json> write_friction_report(std::filesystem::path const& folder, Json const& body,
                                                 CaptureOutcome const& capture, Clock const& clock = system_clock());

}  // namespace zolk::friction
