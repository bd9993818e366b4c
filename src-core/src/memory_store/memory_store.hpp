// The profile's memory store as the service opens it: its own connection to the application database and the
// root it keeps memory files under.
#pragma once

#include <filesystem>
#include <memory>

#include "foundation/json.hpp"
#include "foundation/poisoning_mutex.hpp"
#include "foundation/result.hpp"
#include "sqlite/database.hpp"

namespace zolk::memory_store {

struct MemoryStore {
    std::filesystem::path root;
    PoisoningMutex<sqlite::Database> db;
};

// Errors: storage_error.
[[nodiscard]] Result<std::unique_ptr<MemoryStore>> open_memory_store(std::filesystem::path const& root,
                                                                     std::filesystem::path const& app_db_path);

// Reconciles the two-phase saves a previous run left pending. Errors: storage_busy, storage_error.
[[nodiscard]] Result<void> recover_pending_memory(MemoryStore& store);

// Every memory document of the profile, as a JSON array. Errors: storage_busy, storage_error.
[[nodiscard]] Result<Json> load_profile_memories(MemoryStore& store);

}  // namespace zolk::memory_store
