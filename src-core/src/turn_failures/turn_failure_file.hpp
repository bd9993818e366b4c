// `turn-failures.json` in the core state folder: the failure code of each failed engine turn, newest 500,
// one per thread and turn, read back when a chat timeline is assembled.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::turn_failures {

inline constexpr std::string_view kTurnFailuresFileName = "turn-failures.json";
inline constexpr std::size_t kMaxTurnFailures = 500;

// The elements of the file's `turns`, in file order, as they are (entries are not checked here). Empty when
// the file is missing, unreadable, not JSON or its `turns` is not an array.
[[nodiscard]] std::vector<Json> load_turn_failures(std::filesystem::path const& folder);

// Keeps {`code`, `thread_id`, `turn_id`} for a failed turn, unless the file already holds that thread and turn;
// drops the oldest entries beyond the newest 500. Creates the folder when missing. The file is replaced whole
// (0600) through a temporary sibling, under a lock shared with every other recording. A file that does not
// read is replaced by one holding only the new entry.
// Errors: io_error (500) when the folder cannot be made, the lock taken, or the file written or renamed; the
// previous file is then as it was.
[[nodiscard]] Result<void> record_turn_failure(std::filesystem::path const& folder, std::string_view thread_id,
                                               std::string_view turn_id, std::string_view code);

}  // namespace zolk::turn_failures
