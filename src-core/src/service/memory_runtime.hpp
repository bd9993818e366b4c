// The profile's memory as the service holds it: the memory store, the canonical root, a weak link back to the
// service, and the serving state that the memory tool fills once it serves (empty at construction).
#pragma once

#include <filesystem>
#include <memory>

#include "foundation/guarded.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "memory_store/memory_store.hpp"

namespace zolk::service {

class Service;

struct MemoryRuntime {
    std::unique_ptr<memory_store::MemoryStore> store;
    std::filesystem::path root;  // canonical
    std::weak_ptr<Service> service;
    Guarded<Json> serving;  // null until the memory tool serves
};

// Errors: storage_error (the memory store), io_error (the root cannot be canonicalised).
[[nodiscard]] Result<std::shared_ptr<MemoryRuntime>> open_memory_runtime(std::weak_ptr<Service> service,
                                                                       std::filesystem::path const& root,
                                                                       std::filesystem::path const& app_db_path);

}  // namespace zolk::service
