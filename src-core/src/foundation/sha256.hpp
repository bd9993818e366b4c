#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zolk {

using Sha256Digest = std::array<std::uint8_t, 32>;

[[nodiscard]] Sha256Digest sha256(std::string_view bytes);
// The digest as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// The digest of everything an open descriptor reads from its current position to its end, read in pieces so that a
// large program file never sits whole in memory; none when a read fails.
[[nodiscard]] std::optional<std::string> sha256_hex_of_descriptor(int fd);
// The same for the file at `path`; none when it cannot be opened or read.
[[nodiscard]] std::optional<std::string> sha256_hex_of_file(std::filesystem::path const& path);

}  // namespace zolk
