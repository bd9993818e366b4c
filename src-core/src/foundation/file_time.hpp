#pragma once

#include <cstdint>
#include <filesystem>

namespace zolk {

// Last-modification time in milliseconds since 1970; 0 when the metadata cannot be read or lies before 1970.
[[nodiscard]] std::int64_t file_mtime_ms(std::filesystem::path const& path);

}  // namespace zolk
