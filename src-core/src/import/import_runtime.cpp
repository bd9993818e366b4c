#include "import/import_runtime.hpp"

#include "path_guard/create_dirs.hpp"
#include "sqlite/store_file.hpp"

namespace zolk::import {

Result<std::shared_ptr<ImportRuntime>> open_import_runtime(std::filesystem::path const& root)
{
    ZOLK_TRY_ASSIGN(auto const folder, path_guard::create_dirs_in_root(root, ".zolk-runtime/imports"));
    ZOLK_TRY_ASSIGN(auto db, sqlite::open_store_file(folder.path / "archive.sqlite3"));
    return std::shared_ptr<ImportRuntime>(new ImportRuntime{PoisoningMutex<sqlite::Database>(std::move(db)), {}});
}

bool import_job_running(ImportRuntime& runtime) { return *runtime.job_running.lock(); }

}  // namespace zolk::import
