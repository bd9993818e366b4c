#include "artifact_preview/artifact_deliveries.hpp"

#include "path_guard/create_dirs.hpp"
#include "sqlite/store_file.hpp"

namespace zolk::artifact_preview {

Result<std::unique_ptr<ArtifactDeliveriesDb>> open_artifact_deliveries(std::filesystem::path const& root)
{
    ZOLK_TRY_ASSIGN(auto const core, path_guard::create_dirs_in_root(root, ".zolk-runtime/core"));
    ZOLK_TRY_ASSIGN(auto db, sqlite::open_store_file(core.path / "artifact-deliveries.sqlite3"));
    return std::unique_ptr<ArtifactDeliveriesDb>(
        new ArtifactDeliveriesDb{PoisoningMutex<sqlite::Database>(std::move(db)), {}});
}

void set_viewer_stop_hook(ArtifactDeliveriesDb& deliveries, ViewerStopHook hook)
{
    deliveries.stop_hook.exchange(std::move(hook));
}

void request_viewer_stop(ArtifactDeliveriesDb& deliveries, std::string const& chat_id)
{
    auto const hook = deliveries.stop_hook.copy();
    if (hook)
        hook(chat_id);
}

}  // namespace zolk::artifact_preview
