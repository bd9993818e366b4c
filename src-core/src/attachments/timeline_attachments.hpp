// Attachments and images as a chat's timeline shows them: the files the person attached to each message, and
// whether each generated image is still stored.
#pragma once

#include <string_view>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::attachments {

struct AttachmentStore;
struct ImageIndex;

// Adds to each entry of the record's `messages` and `native_timeline` its attachments (names, extensions and the
// receipts of the operations that sent them).
// Errors: none yet; invalid_attachment and storage_error once attachments are listed.
[[nodiscard]] Result<void> attach_attachments_to_timeline(AttachmentStore& store, std::string_view chat_id, Json& chat);

// Joins the `image_result` entries of the record's `native_timeline` with the images the index stores for its
// `thread_id` and marks each as available or not.
// Errors: none yet; the image index's once images are listed.
[[nodiscard]] Result<void> annotate_timeline_images(ImageIndex& index, std::string_view chat_id, Json& chat);

}  // namespace zolk::attachments
