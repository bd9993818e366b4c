// Starting the engine process, in two halves around the new connection generation that the caller (the
// connect procedure, under its connect lock) makes current between them:
//   prepare_engine_launch  checks the program file against its recorded digest, rewrites the engine's
//                          configuration file and keeps the engine's folders private; a failure here leaves
//                          the connection state untouched;
//   start_engine_process   starts the checked file with its exact command line, working folder and
//                          environment, and hands back the child with its three standard streams.
// The file that was hashed is held open from the check to the start and is the very file that runs.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "foundation/result.hpp"
#include "engines/engine_program.hpp"
#include "platform/unique_fd.hpp"
#include "process/child_process.hpp"

namespace zolk::harness {

// The folders of the harness that a launch works in.
struct EngineFolders {
    std::filesystem::path root;      // the data root, canonical: root of every path check
    std::filesystem::path core_dir;  // the core state folder, as the harness created it
};

// The first half's result: the program record and its file, open, whose digest matched.
struct PreparedLaunch {
    engines::EngineProgram program;
    platform::UniqueFd program_file;
};

// The started engine. Dropping `child` kills the engine and everything it started in its process group.
struct StartedEngine {
    process::ChildProcess child;
    platform::UniqueFd stdin_fd;   // write end of the engine's standard input
    platform::UniqueFd stdout_fd;  // read end of its standard output
    platform::UniqueFd stderr_fd;  // read end of its standard error
};

// First half, on a copy of the harness's program record: reads the whole program file and compares its
// SHA-256 digest with `program.sha256`; rewrites `codex/config.toml` (write_engine_config); makes the engine's
// folders in the core state folder (codex, sqlite, home, appdata, localappdata, temp) private (0700).
// Errors: io_error (the program file is missing or unreadable, the configuration could not be read or
// written, an engine folder could not be made private); runtime_changed (the digest differs: nothing is
// written); workspace_denied, app_config_invalid, execution_config_invalid (from write_engine_config).
[[nodiscard]] Result<PreparedLaunch> prepare_engine_launch(engines::EngineProgram program, EngineFolders const& folders);

// Second half: starts the prepared program with engine_arguments, working folder "workspaces/_runtime" in the
// data root, exactly engine_environment (built from `own_environment`, the program's own "NAME=VALUE" texts),
// its three standard streams on pipes, in a process group of its own that dies with the program, and a file
// mask of 077 so that what the engine writes (its sign-in file among it) is readable by the person alone.
// SIGPIPE is ignored process-wide from here on, so writes to a dead engine fail instead of ending the program.
// Errors: io_error (the process could not be started); runtime_unavailable (a standard stream is missing; the
// started process is killed).
[[nodiscard]] Result<StartedEngine> start_engine_process(PreparedLaunch launch, EngineFolders const& folders,
                                                         std::span<std::string const> own_environment);

}  // namespace zolk::harness
