// The import archive's projects and chats copied into the application store, so imported work shows in the
// chat list beside the person's own.
#pragma once

#include "foundation/result.hpp"
#include "service/forward.hpp"

namespace zolk::import {

// Unless an update is being applied, copies the archive's projects and chats into the application store.
// Errors: none yet; the archive's and the store's once projects are imported.
[[nodiscard]] Result<void> sync_imported_projects(service::Service& service);

}  // namespace zolk::import
