#include "artifact_preview/viewer_restore.hpp"

#include "artifact_preview/artifact_deliveries.hpp"

namespace zolk::artifact_preview {

// FIXME: viewer items, their registry and the viewer server come with the artifact viewer; until then the viewer
// holds no item, so nothing is started and no port moves.
Result<std::optional<ViewerPortMove>> restore_viewer_server(ArtifactDeliveriesDb& /*viewer*/)
{
    return std::optional<ViewerPortMove>();
}

}  // namespace zolk::artifact_preview
