// Bringing the artifact viewer back after a restart: addresses handed out in an earlier run name the viewer's port,
// so when the viewer holds items it is started again, on the stored port when it can be, and the caller learns
// whether the port moved so that tabs showing its pages can follow.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/result.hpp"

namespace zolk::artifact_preview {

struct ArtifactDeliveriesDb;

// The viewer came back on another port than the one stored: tabs showing these items must follow it.
struct ViewerPortMove {
    std::uint16_t old_port = 0;
    std::uint16_t new_port = 0;
    std::vector<std::string> tokens;  // every item the viewer holds
};

// Nothing when the viewer holds no item, or when it came back on the stored port (or none was stored); otherwise
// the move. Errors: storage_error (the stored port cannot be read), and those of starting the viewer server.
[[nodiscard]] Result<std::optional<ViewerPortMove>> restore_viewer_server(ArtifactDeliveriesDb& viewer);

}  // namespace zolk::artifact_preview
