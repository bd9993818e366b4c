// The update status view the interface reads: what the desktop's updater reports (or that updates are off in this
// build), whether an update is being applied, and the shutdown under way.
#pragma once

#include "foundation/json.hpp"
#include "service/forward.hpp"

namespace zolk::update {

// The updater's status, or {enabled false, status "development_disabled", installed_version, channel "stable"}
// without a desktop updater; with `safety` ({applying, flush}) and, while a shutdown is under way, `shutdown`
// ({phase, kind, target}). Cannot fail.
[[nodiscard]] Json update_status_json(service::Service& service);

}  // namespace zolk::update
