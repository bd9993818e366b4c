// Normalising path texts that may carry the Windows verbatim prefix "\\?\" (records and peers written on
// Windows name paths that way).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zolk {

// Repeated leading "\\?\" removed, every "\" turned into "/", trailing "/" removed.
[[nodiscard]] std::string strip_verbatim_prefix(std::string_view path);

// The path as text (invalid sequences replaced); a leading "\\?\" is removed unless "UNC" follows it.
[[nodiscard]] std::string normalize_verbatim_path(std::filesystem::path const& path);

}  // namespace zolk
