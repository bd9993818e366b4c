#include "attachments/timeline_attachments.hpp"

namespace zolk::attachments {

// FIXME: attachments come with the send path's uploads; until then the store holds none, so no entry has any.
Result<void> attach_attachments_to_timeline(AttachmentStore& /*store*/, std::string_view /*chat_id*/, Json& /*chat*/)
{
    return {};
}

// FIXME: stored images come with the image results; until then the index holds none and there is nothing to mark.
Result<void> annotate_timeline_images(ImageIndex& /*index*/, std::string_view /*chat_id*/, Json& /*chat*/)
{
    return {};
}

}  // namespace zolk::attachments
