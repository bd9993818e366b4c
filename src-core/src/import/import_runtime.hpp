// The import runtime: the import archive (`archive.sqlite3` in `.zolk-runtime/imports`) and whether an import job is
// running. Shared by the service and the jobs.
#pragma once

#include <filesystem>
#include <memory>

#include "foundation/guarded.hpp"
#include "foundation/poisoning_mutex.hpp"
#include "foundation/result.hpp"
#include "sqlite/database.hpp"

namespace zolk::import {

struct ImportRuntime {
    PoisoningMutex<sqlite::Database> archive;
    Guarded<bool> job_running;
};

// Errors: io_error, workspace_denied (the folder), storage_error.
[[nodiscard]] Result<std::shared_ptr<ImportRuntime>> open_import_runtime(std::filesystem::path const& root);

// True while an import job is in progress.
[[nodiscard]] bool import_job_running(ImportRuntime& runtime);

}  // namespace zolk::import
