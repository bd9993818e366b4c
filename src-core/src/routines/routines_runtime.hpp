// The routines runtime as the service holds it: its own connection to the application database for the
// scheduled-task and routine stores, a weak link back to the service, and whether its loop was started.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>

#include "foundation/poisoning_mutex.hpp"
#include "foundation/result.hpp"
#include "sqlite/database.hpp"

namespace zolk::service {
class Service;
}

namespace zolk::routines {

struct RoutinesRuntime {
    std::weak_ptr<service::Service> service;
    PoisoningMutex<sqlite::Database> db;
    std::atomic<bool> loop_started{false};
};

// Errors: storage_error.
[[nodiscard]] Result<std::shared_ptr<RoutinesRuntime>> open_routines_runtime(std::weak_ptr<service::Service> service,
                                                                            std::filesystem::path const& app_db_path);

}  // namespace zolk::routines
