#include "service/memory_runtime.hpp"

#include <system_error>

namespace zolk::service {

Result<std::shared_ptr<MemoryRuntime>> open_memory_runtime(std::weak_ptr<Service> service,
                                                         std::filesystem::path const& root,
                                                         std::filesystem::path const& app_db_path)
{
    ZOLK_TRY_ASSIGN(auto store, memory_store::open_memory_store(root, app_db_path));
    std::error_code error;
    auto canonical = std::filesystem::canonical(root, error);
    if (error)
        return std::unexpected(io_error());
    auto runtime = std::make_shared<MemoryRuntime>();
    runtime->store = std::move(store);
    runtime->root = std::move(canonical);
    runtime->service = std::move(service);
    return runtime;
}

}  // namespace zolk::service
