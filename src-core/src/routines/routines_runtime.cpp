#include "routines/routines_runtime.hpp"

#include "sqlite/store_file.hpp"

namespace zolk::routines {

Result<std::shared_ptr<RoutinesRuntime>> open_routines_runtime(std::filesystem::path const& app_db_path)
{
    ZOLK_TRY_ASSIGN(auto db, sqlite::open_store_file(app_db_path));
    return std::shared_ptr<RoutinesRuntime>(
        new RoutinesRuntime{PoisoningMutex<sqlite::Database>(std::move(db)), {false}});
}

}  // namespace zolk::routines
