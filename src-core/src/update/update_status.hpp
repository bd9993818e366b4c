// The update status view the interface reads: what the desktop's updater reports (or that updates are off in this
// build), whether an update is being applied, and the shutdown under way.
#pragma once

#include <string_view>

#include "foundation/json.hpp"

namespace zolk::update {

struct ShutdownTracker;
struct UpdateGate;

// The updater's status, or {enabled false, status "development_disabled", installed_version, channel "stable"}
// without a desktop updater; with `safety` ({applying, flush}) from the gate and, while the shutdown tracker (when
// there is one) has a shutdown under way, `shutdown` ({phase, kind, target}). Cannot fail.
[[nodiscard]] Json update_status_json(std::string_view installed_version, UpdateGate& gate,
                                      ShutdownTracker* shutdown);

}  // namespace zolk::update
