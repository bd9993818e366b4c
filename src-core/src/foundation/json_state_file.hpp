// Read-modify-write of the small JSON object files in the core state folder. Each file is replaced whole
// through an atomic rename, which protects readers; writers also need one lock per file, or two changes made
// at once (two threads, or the desktop and a second process) would each write over the other's.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk {

// Held for the whole read-modify-write of one file.
class StateFileLock {
public:
    // Waits for the in-process mutex of this path, then for an advisory `flock` on the sibling
    // "<file name>.lock" so that other processes wait too. The folder must exist.
    // Errors: io_error when the lock file cannot be opened or locked.
    [[nodiscard]] static Result<StateFileLock> acquire(std::filesystem::path const& file);

    StateFileLock(StateFileLock&& other) noexcept;
    StateFileLock(StateFileLock const&) = delete;
    StateFileLock& operator=(StateFileLock const&) = delete;
    StateFileLock& operator=(StateFileLock&&) = delete;
    ~StateFileLock();

private:
    StateFileLock(std::unique_lock<std::mutex> in_process, int lock_fd);

    std::unique_lock<std::mutex> m_in_process;
    int m_lock_fd;
};

// The file's object; nothing when it is missing, unreadable, not JSON or not an object.
[[nodiscard]] std::optional<Json> read_json_object_file(std::filesystem::path const& file);

// Call under the file's lock, before replacing the file. The current object, or an empty one when the file
// is missing. A file that exists but does not hold a JSON object is renamed aside first, to
// "<stem>.corrupt-<random uuid><extension>" in the same folder, so that the fresh file replaces nothing that
// someone may still want to look at.
// Errors: io_error when such a file cannot be moved aside (it is then left in place).
[[nodiscard]] Result<Json> take_json_object_for_rewrite(std::filesystem::path const& file);

}  // namespace zolk
