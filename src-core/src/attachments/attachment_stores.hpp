// The two stores of attachments and images that the service opens at start: the index of the profile's generated
// and cited images (`image-results/index.sqlite3`) and the attachment store (`attachments/index.sqlite3`, with the
// objects under `attachments/objects`), both in the core state folder. Each connection sits behind its own lock.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/poisoning_mutex.hpp"
#include "foundation/result.hpp"
#include "sqlite/database.hpp"

namespace zolk::attachments {

struct ImageIndex {
    std::string profile_id;
    PoisoningMutex<sqlite::Database> db;
};

struct AttachmentStore {
    std::filesystem::path objects;  // where the attachment bytes lie
    PoisoningMutex<sqlite::Database> db;
};

// Errors: io_error, workspace_denied (the folder), storage_error.
[[nodiscard]] Result<std::unique_ptr<ImageIndex>> open_image_index(std::filesystem::path const& root,
                                                                   std::string const& profile_id);

// Errors: io_error, workspace_denied (the folders), storage_error.
[[nodiscard]] Result<std::unique_ptr<AttachmentStore>> open_attachments(std::filesystem::path const& root);

}  // namespace zolk::attachments
