// The images that travel with a completed engine item: the image, file and protected records the tool-image store
// attaches to it, rebuilt from their fixed fields.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "foundation/json.hpp"

namespace zolk::attachments {

// The records of a completed item, at most 24, as the harness attaches them to the item's event: the item's own
// `images` that survive the tool-image check. Nothing when none survives.
//
// FIXME: images the item only points to (a viewed image file, images inside a tool's result, files an agent
// message cites) are not gathered, stored under the engine home (`base`) or recorded in the chat's item index yet.
[[nodiscard]] std::optional<Json> tool_images_for_item(std::filesystem::path const& base, std::string_view thread_id,
                                                       std::optional<std::filesystem::path> const& working_folder,
                                                       Json const& item);

}  // namespace zolk::attachments
