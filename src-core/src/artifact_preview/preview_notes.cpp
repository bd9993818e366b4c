#include "artifact_preview/preview_notes.hpp"

#include "artifact_preview/artifact_deliveries.hpp"

namespace zolk::artifact_preview {

// FIXME: design views and visualization states are recorded by the preview's viewer pages; until those pages are
// served no chat has either, so both answer none.

std::optional<std::string> design_view_note(ArtifactDeliveriesDb& /*preview*/, std::string_view /*chat_id*/,
                                            std::int64_t /*now_ms*/)
{
    return std::nullopt;
}

Result<std::optional<std::string>> visualization_state_note(ArtifactDeliveriesDb& /*preview*/,
                                                            std::string_view /*chat_id*/)
{
    return std::optional<std::string>{};
}

}  // namespace zolk::artifact_preview
