#include "memory_store/memory_store.hpp"

#include "sqlite/store_file.hpp"

namespace zolk::memory_store {

Result<std::unique_ptr<MemoryStore>> open_memory_store(std::filesystem::path const& root,
                                                       std::filesystem::path const& app_db_path)
{
    ZOLK_TRY_ASSIGN(auto db, sqlite::open_store_file(app_db_path));
    return std::unique_ptr<MemoryStore>(new MemoryStore{root, PoisoningMutex<sqlite::Database>(std::move(db))});
}

// FIXME: nothing writes memory documents or pending saves yet; until the memory tool does, there is nothing to
// reconcile and no document to read.
Result<void> recover_pending_memory(MemoryStore& store)
{
    if (!store.db.lock())
        return std::unexpected(storage_busy());
    return {};
}

Result<Json> load_profile_memories(MemoryStore& store)
{
    if (!store.db.lock())
        return std::unexpected(storage_busy());
    return Json::array();
}

}  // namespace zolk::memory_store
