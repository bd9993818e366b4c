// The image members of engine items as the history keeps them: the image, file and protected records that travel
// in an item's `images` list, rebuilt from a fixed set of members, and the summary of an image generation.
#pragma once

#include <optional>

#include "foundation/json.hpp"

namespace zolk::native_history {

// Most records one item keeps.
inline constexpr std::size_t kMaxToolImageItems = 24;

// A list of the records of `value` that survive the tool-image check, in order, at most 24, each rebuilt from
// the members its shape allows. Nothing when `value` is no list or no record survives.
[[nodiscard]] std::optional<Json> retain_tool_image_items(Json const& value);

// One record rebuilt by its shape (image, file or protected record); nothing when it fits none.
[[nodiscard]] std::optional<Json> sanitize_tool_image_item(Json const& element);

// For an "imageGeneration" item: {`status`, `format`, `state`}; nothing for every other item.
[[nodiscard]] std::optional<Json> image_generation_status(Json const& item);

}  // namespace zolk::native_history
