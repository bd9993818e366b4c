// Writing small state files whole: a temporary sibling, flushed and fsynced, renamed over the target, then
// the folder fsynced so the rename itself survives a power cut.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/result.hpp"

namespace zolk {

enum class TempName {
    AppendTmp,  // "<file name>.tmp", as in settings.json.tmp
    StemUuid,   // "<stem>.<random uuid>.tmp", for files that several writers may replace at once
    StemTmp,    // "<stem>.tmp", as in journal.tmp for journal.json
};

// Writes `bytes` to `target` atomically with permissions 0600. io_error on any failure; the temporary file
// is removed then and the target is left as it was.
[[nodiscard]] Result<void> write_file_atomically(std::filesystem::path const& target, std::string_view bytes,
                                                 TempName temp_name);

// Creates `folder` and its missing parents with permissions 0700 (existing folders are left as they are).
[[nodiscard]] Result<void> create_private_dirs(std::filesystem::path const& folder);

// Writes every byte to the descriptor, retrying short writes and interruptions; false on any other failure.
[[nodiscard]] bool write_all(int fd, std::string_view bytes);

// The whole file as bytes; nothing when it is missing; io_error when it exists but cannot be read.
[[nodiscard]] Result<std::optional<std::string>> read_file_if_present(std::filesystem::path const& path);

}  // namespace zolk
