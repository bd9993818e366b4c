#include "attachments/tool_image_items.hpp"

#include "native_history/item_images.hpp"

namespace zolk::attachments {

std::optional<Json> tool_images_for_item(std::filesystem::path const& /*base*/, std::string_view /*thread_id*/,
                                         std::optional<std::filesystem::path> const& /*working_folder*/,
                                         Json const& item)
{
    if (!item.is_object())
        return std::nullopt;
    auto const images = item.find("images");
    if (images == item.end())
        return std::nullopt;
    return native_history::retain_tool_image_items(*images);
}

}  // namespace zolk::attachments
