// The routines runtime as the service holds it: its own connection to the application database for the
// scheduled-task and routine stores, and whether its loop was started. It holds nothing of the service: the loop,
// once started, is handed what it needs.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>

#include "foundation/poisoning_mutex.hpp"
#include "foundation/result.hpp"
#include "sqlite/database.hpp"

namespace zolk::routines {

struct RoutinesRuntime {
    PoisoningMutex<sqlite::Database> db;
    std::atomic<bool> loop_started{false};
};

// Errors: storage_error.
[[nodiscard]] Result<std::shared_ptr<RoutinesRuntime>> open_routines_runtime(std::filesystem::path const& app_db_path);

}  // namespace zolk::routines
