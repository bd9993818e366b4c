#include "harness/connection/engine_launch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "foundation/sha256.hpp"
#include "harness/connection/engine_command.hpp"
#include "harness/connection/engine_config.hpp"
#include "harness/harness_errors.hpp"
#include "process/environment.hpp"

namespace zolk::harness {

namespace fs = std::filesystem;

namespace {

// The engine's folders in the core state folder, kept private: the engine stores its sign-in file and its
// history in them.
constexpr std::array<char const*, 6> kEngineFolders{"codex", "sqlite", "home", "appdata", "localappdata", "temp"};

// What the engine creates is for the person alone: files 0600, folders 0700.
constexpr mode_t kEngineFileMask = 077;

// Opens and hashes the program file; the descriptor is what will be started, so a file renamed over the
// program after this check is not the one that runs.
Result<platform::UniqueFd> open_checked_program(engines::EngineProgram const& program)
{
    if (program.path.empty())
        return std::unexpected(io_error());
    platform::UniqueFd file(::open(program.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file)
        return std::unexpected(io_error());
    struct stat status{};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::unexpected(io_error());
    auto const digest = sha256_hex_of_descriptor(file.get());
    if (!digest)
        return std::unexpected(io_error());
    if (*digest != program.sha256)
        return std::unexpected(runtime_changed());
    return file;
}

// Folders left with wider permissions by an earlier version are narrowed; a missing one is left to the
// engine, which creates it under the 077 mask.
Result<void> make_engine_folders_private(fs::path const& core_dir)
{
    for (char const* name : kEngineFolders) {
        fs::path const folder = core_dir / name;
        platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd) {
            if (errno == ENOENT)
                continue;
            return std::unexpected(io_error());
        }
        if (::fchmod(fd.get(), 0700) != 0)
            return std::unexpected(io_error());
    }
    return {};
}

}  // namespace

Result<PreparedLaunch> prepare_engine_launch(engines::EngineProgram program, EngineFolders const& folders)
{
    ZOLK_TRY_ASSIGN(platform::UniqueFd file, open_checked_program(program));
    ZOLK_TRY(write_engine_config(folders.root, folders.core_dir));
    ZOLK_TRY(make_engine_folders_private(folders.core_dir));
    return PreparedLaunch{std::move(program), std::move(file)};
}

Result<StartedEngine> start_engine_process(PreparedLaunch launch, EngineFolders const& folders,
                                           std::span<std::string const> own_environment)
{
    process::ignore_sigpipe_once();
    process::SpawnOptions const options{
        .program = launch.program.path,
        .program_fd = launch.program_file.get(),
        .arguments = engine_arguments(launch.program.engine),
        .environment = engine_environment(launch.program, folders.core_dir, own_environment),
        .working_folder = folders.root / "workspaces" / "_runtime",
        .group = process::ProcessGroup::New,
        .file_mode_mask = kEngineFileMask,
    };
    ZOLK_TRY_ASSIGN(process::ChildProcess child, process::ChildProcess::spawn(options));
    launch.program_file.reset();

    platform::UniqueFd in = child.take_stdin();
    platform::UniqueFd out = child.take_stdout();
    platform::UniqueFd err = child.take_stderr();
    if (!in || !out || !err)
        return std::unexpected(runtime_unavailable());  // `child` goes out of scope here and is killed
    return StartedEngine{std::move(child), std::move(in), std::move(out), std::move(err)};
}

}  // namespace zolk::harness
