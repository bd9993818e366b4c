// Opening the SQLite file of a small per-feature store: created when missing, in WAL mode, with a busy timeout,
// and its schema run with IF NOT EXISTS.
#pragma once

#include <filesystem>
#include <string_view>

#include "foundation/result.hpp"
#include "sqlite/database.hpp"

namespace zolk::sqlite {

// The folder must exist. Errors: storage_error.
[[nodiscard]] Result<Database> open_store_file(std::filesystem::path const& path, std::string_view schema = {});

}  // namespace zolk::sqlite
