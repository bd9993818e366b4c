#include "attachments/attachment_stores.hpp"

#include "path_guard/create_dirs.hpp"
#include "sqlite/store_file.hpp"

namespace zolk::attachments {

Result<std::unique_ptr<ImageIndex>> open_image_index(std::filesystem::path const& root,
                                                     std::string const& profile_id)
{
    ZOLK_TRY_ASSIGN(auto const folder, path_guard::create_dirs_in_root(root, ".zolk-runtime/core/image-results"));
    ZOLK_TRY_ASSIGN(auto db, sqlite::open_store_file(folder.path / "index.sqlite3"));
    return std::unique_ptr<ImageIndex>(new ImageIndex{profile_id, PoisoningMutex<sqlite::Database>(std::move(db))});
}

Result<std::unique_ptr<AttachmentStore>> open_attachments(std::filesystem::path const& root)
{
    ZOLK_TRY_ASSIGN(auto const folder, path_guard::create_dirs_in_root(root, ".zolk-runtime/core/attachments"));
    ZOLK_TRY_ASSIGN(auto const objects,
                    path_guard::create_dirs_in_root(root, ".zolk-runtime/core/attachments/objects"));
    ZOLK_TRY_ASSIGN(auto db, sqlite::open_store_file(folder.path / "index.sqlite3"));
    return std::unique_ptr<AttachmentStore>(
        new AttachmentStore{objects.path, PoisoningMutex<sqlite::Database>(std::move(db))});
}

}  // namespace zolk::attachments
