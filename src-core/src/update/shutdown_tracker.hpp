// What the previous run left and how this run will end: the session marker `session.json` in the core state
// folder (open while a run is going on), the previous run's shutdown record `last-shutdown.json` in
// `.zolk-runtime/updates`, and this run's shutdown status. Built once per service.
#pragma once

#include <filesystem>
#include <optional>
#include <thread>

#include "foundation/guarded.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::update {

// Update checkpoints kept after the start-up clean-up.
inline constexpr std::size_t kKeptCheckpoints = 3;

struct ShutdownTracker {
    std::filesystem::path root;            // the folder that holds .zolk-runtime
    Guarded<std::optional<Json>> previous;  // the previous run's shutdown record, until taken
    Guarded<Json> status;                   // {"phase": "idle", "steps": []} until a shutdown begins
    bool after_crash = false;               // the previous run left its session marker open
    // Removes the older update checkpoints beside the start-up; joined when the tracker goes, so the clean-up never
    // outlives the service whose data folder it walks.
    std::jthread checkpoint_pruning;
};

// Reads what the previous run left (a session marker still open means it did not end in order; otherwise its
// shutdown record is read), deletes the shutdown record in any case, marks this run's session open and starts the
// tracker's own thread that keeps the three newest update checkpoints and removes the others.
// Errors: io_error, workspace_denied (the session marker cannot be written).
[[nodiscard]] Result<std::unique_ptr<ShutdownTracker>> open_shutdown_tracker(std::filesystem::path const& root);

// Writes the session marker {"open", "pid", "at"} through a temporary file. Errors: io_error, workspace_denied.
[[nodiscard]] Result<void> write_session_marker(std::filesystem::path const& root, bool open);

// Keeps the `keep` newest checkpoint folders of `.zolk-runtime/updates/checkpoints` and removes the others;
// failures are silent.
void prune_checkpoints(std::filesystem::path const& root, std::size_t keep);

}  // namespace zolk::update
