// Whether voice mode is switched on for this installation: the switch lives in `voice/feature.json` of the core
// state folder, written by the voice settings.
#pragma once

#include <filesystem>

namespace zolk::dictation {

// True only when the file parses as JSON and its member `on` is the boolean true; a missing or unreadable file
// gives false. Never fails.
[[nodiscard]] bool voice_feature_on(std::filesystem::path const& core_dir);

}  // namespace zolk::dictation
