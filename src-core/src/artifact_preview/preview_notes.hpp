// What the artifact preview tells a chat's next turn about what the person is looking at: the design they viewed
// moments ago, and the visual states of the chat's visualizations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/result.hpp"

namespace zolk::artifact_preview {

struct ArtifactDeliveriesDb;

// How recent a design view must be for the next turn to hear of it.
inline constexpr std::int64_t kDesignViewFreshMs = 120'000;

// The note about the design the person viewed for the chat, when that view is less than 120 seconds older than
// `now_ms`; none otherwise. Never fails.
[[nodiscard]] std::optional<std::string> design_view_note(ArtifactDeliveriesDb& preview, std::string_view chat_id,
                                                          std::int64_t now_ms);

// The text of the visual states of the chat's visualizations, or none.
// Errors: storage_busy, storage_error (from the viewer's database).
[[nodiscard]] Result<std::optional<std::string>> visualization_state_note(ArtifactDeliveriesDb& preview,
                                                                          std::string_view chat_id);

}  // namespace zolk::artifact_preview
