// The import archive's projects and chats copied into the application store, so imported work shows in the
// chat list beside the person's own.
#pragma once

#include "app_store/forward.hpp"
#include "foundation/result.hpp"

namespace zolk::update {
struct UpdateGate;
}

namespace zolk::import {

struct ImportRuntime;

// Unless the gate says an update is being applied, copies the runtime's archive's projects and chats into the
// application store. Errors: none yet; the archive's and the store's once projects are imported.
[[nodiscard]] Result<void> sync_imported_projects(ImportRuntime& runtime, app_store::AppStore& store,
                                                  update::UpdateGate& gate);

}  // namespace zolk::import
