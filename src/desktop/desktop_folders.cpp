#include "desktop/desktop_folders.hpp"

#include <cstdlib>

#include "desktop/desktop_errors.hpp"
#include "foundation/sha256.hpp"
#include "harness/connection/codex_runtime.hpp"

namespace zolk::desktop {

namespace {

constexpr std::string_view kDataFolderName = "com.velmorant.zolk";

}  // namespace

Result<std::filesystem::path> data_root_folder()
{
    if (char const* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
        return std::filesystem::path(data) / kDataFolderName;
    char const* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
        return std::unexpected(io_error());
    return std::filesystem::path(home) / ".local" / "share" / kDataFolderName;
}

Result<std::filesystem::path> executable_folder()
{
    std::error_code error;
    auto const program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::unexpected(io_error());
    return program.parent_path();
}

std::filesystem::path core_state_folder(std::filesystem::path const& root) { return root / ".zolk-runtime" / "core"; }

Result<engines::CodexRuntime> verify_engine_runtime(std::filesystem::path const& runtime_folder,
                                                    std::vector<std::filesystem::path> const& fallbacks)
{
    auto runtime = harness::builtin_codex_runtime(runtime_folder);
    std::error_code ignored;
    // A program run from its build tree has no engine beside it; the development runtime stands in.
    if (!std::filesystem::exists(runtime.path, ignored)) {
        for (auto const& folder : fallbacks) {
            auto candidate = harness::builtin_codex_runtime(folder);
            if (std::filesystem::exists(candidate.path, ignored)) {
                runtime = std::move(candidate);
                break;
            }
        }
    }
    auto const digest = sha256_hex_of_file(runtime.path);
    if (!digest || runtime.sha256.empty() || *digest != runtime.sha256)
        return std::unexpected(runtime_bundle_invalid());
    return runtime;
}

}  // namespace zolk::desktop
