#include "update/shutdown_tracker.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/json_state_file.hpp"
#include "foundation/state_file.hpp"
#include "path_guard/create_dirs.hpp"
#include "path_guard/path_in_root.hpp"

namespace zolk::update {

namespace {

std::filesystem::path last_shutdown_path(std::filesystem::path const& root)
{
    return root / ".zolk-runtime" / "updates" / "last-shutdown.json";
}

std::int64_t now_ms()
{
    auto const since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

}  // namespace

Result<void> write_session_marker(std::filesystem::path const& root, bool open)
{
    ZOLK_TRY_ASSIGN(auto const core, path_guard::create_dirs_in_root(root, ".zolk-runtime/core"));
    auto const marker = core.path / "session.json";
    ZOLK_TRY(path_guard::check_path_in_root(root, marker));
    Json const record{{"open", open}, {"pid", static_cast<std::int64_t>(::getpid())}, {"at", now_ms()}};
    return write_file_atomically(marker, compact_json(record), TempName::StemTmp);
}

void prune_checkpoints(std::filesystem::path const& root, std::size_t keep)
{
    std::error_code error;
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> folders;
    for (auto const& entry :
         std::filesystem::directory_iterator(root / ".zolk-runtime" / "updates" / "checkpoints", error)) {
        if (!entry.is_directory(error) || entry.is_symlink(error))
            continue;
        folders.emplace_back(entry.last_write_time(error), entry.path());
    }
    if (folders.size() <= keep)
        return;
    std::ranges::sort(folders, std::greater<>{});
    for (auto it = folders.begin() + static_cast<std::ptrdiff_t>(keep); it != folders.end(); ++it)
        std::filesystem::remove_all(it->second, error);
}

Result<std::unique_ptr<ShutdownTracker>> open_shutdown_tracker(std::filesystem::path const& root)
{
    auto tracker = std::make_unique<ShutdownTracker>();
    tracker->root = root;
    auto const marker = read_json_object_file(root / ".zolk-runtime" / "core" / "session.json");
    auto const open = marker ? marker->find("open") : Json::const_iterator{};
    tracker->after_crash = marker && open != marker->end() && open->is_boolean() && open->get<bool>();
    if (!tracker->after_crash)
        *tracker->previous.lock() = read_json_object_file(last_shutdown_path(root));
    std::error_code ignored;
    std::filesystem::remove(last_shutdown_path(root), ignored);
    *tracker->status.lock() = Json{{"phase", "idle"}, {"steps", Json::array()}};
    ZOLK_TRY(write_session_marker(root, true));
    tracker->checkpoint_pruning = std::jthread([root] { prune_checkpoints(root, kKeptCheckpoints); });
    return tracker;
}

}  // namespace zolk::update
