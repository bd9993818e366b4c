// Normalising path texts that may carry the Windows verbatim prefix "\\?\" (records and peers written on
// Windows name paths that way).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zolk {

// Repeated leading "\\?\" removed, every "\" turned into "/", trailing "/" removed.
[[nodiscard]] std::string strip_verbatim_prefix(std::string_view path);

// The path as text (invalid sequences replaced); a leading "\\?\" is removed unless "UNC" follows it.
[[nodiscard]] std::string normalize_verbatim_path(std::filesystem::path const& path);

// An absolute POSIX path in lexically canonical form: no ".", ".." or empty components, no trailing "/" except
// the root, valid UTF-8 and no NUL. Such a text names a folder one way, so two of them compare byte for byte.
[[nodiscard]] bool is_canonical_absolute_path(std::string_view path);

// A request path cut at every "/", empty pieces kept: "/a//b/" gives "", "a", "", "b", "". Views into `path`.
[[nodiscard]] std::vector<std::string_view> split_request_path(std::string_view path);

}  // namespace zolk
