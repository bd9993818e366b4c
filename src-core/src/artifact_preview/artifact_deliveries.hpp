// The artifact viewer's state: its database `artifact-deliveries.sqlite3` in the core state folder, and the hook
// the viewer calls when the person stops a chat from a viewer page.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "foundation/guarded.hpp"
#include "foundation/poisoning_mutex.hpp"
#include "foundation/result.hpp"
#include "sqlite/database.hpp"

namespace zolk::artifact_preview {

// Called with the id of the chat to stop.
using ViewerStopHook = std::function<void(std::string const& chat_id)>;

struct ArtifactDeliveriesDb {
    PoisoningMutex<sqlite::Database> db;
    Guarded<ViewerStopHook> stop_hook;  // empty until the service gives one
};

// Errors: io_error, workspace_denied (the folder), storage_error.
[[nodiscard]] Result<std::unique_ptr<ArtifactDeliveriesDb>> open_artifact_deliveries(std::filesystem::path const& root);

// Replaces the viewer's stop hook.
void set_viewer_stop_hook(ArtifactDeliveriesDb& deliveries, ViewerStopHook hook);

// What the viewer does when the person stops a chat from a viewer page: runs the hook, outside its lock, when
// there is one.
void request_viewer_stop(ArtifactDeliveriesDb& deliveries, std::string const& chat_id);

}  // namespace zolk::artifact_preview
