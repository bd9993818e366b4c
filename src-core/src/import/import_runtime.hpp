// The import runtime: the import archive (`archive.sqlite3` in `.zolk-runtime/imports`), whether an import job is
// running, and the hook through which the import jobs reach the service. Shared by the service and the jobs.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "foundation/guarded.hpp"
#include "foundation/poisoning_mutex.hpp"
#include "foundation/result.hpp"
#include "sqlite/database.hpp"

namespace zolk::service {
class Service;
}

namespace zolk::import {

// Answers the service while it lives, else nothing; it holds the service only weakly.
using ImportServiceHook = std::function<std::shared_ptr<service::Service>()>;

struct ImportRuntime {
    PoisoningMutex<sqlite::Database> archive;
    Guarded<bool> job_running;
    Guarded<ImportServiceHook> service_hook;
};

// Errors: io_error, workspace_denied (the folder), storage_error.
[[nodiscard]] Result<std::shared_ptr<ImportRuntime>> open_import_runtime(std::filesystem::path const& root);

void set_import_service_hook(ImportRuntime& runtime, ImportServiceHook hook);

// True while an import job is in progress.
[[nodiscard]] bool import_job_running(ImportRuntime& runtime);

}  // namespace zolk::import
