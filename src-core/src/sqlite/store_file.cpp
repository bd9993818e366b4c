#include "sqlite/store_file.hpp"

#include <chrono>

namespace zolk::sqlite {

Result<Database> open_store_file(std::filesystem::path const& path, std::string_view schema)
{
    ZOLK_TRY_ASSIGN(auto db, Database::open(path, OpenMode::ReadWriteCreate));
    ZOLK_TRY(db.set_busy_timeout(std::chrono::milliseconds(5000)));
    ZOLK_TRY(db.exec("PRAGMA journal_mode=WAL"));
    if (!schema.empty())
        ZOLK_TRY(db.exec(schema));
    return db;
}

}  // namespace zolk::sqlite
