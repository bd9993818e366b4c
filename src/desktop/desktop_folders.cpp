#include "desktop/desktop_folders.hpp"

#include <array>
#include <cstdlib>
#include <fstream>

#include <openssl/evp.h>

#include "harness/codex_runtime.hpp"

namespace zolk::desktop {

namespace {

constexpr std::string_view kDataFolderName = "com.velmorant.zolk";

CoreError runtime_bundle_invalid()
{
    return core_error("runtime_bundle_invalid", "Los archivos del motor no coinciden con la versión de Zolk instalada.",
                      409);
}

// The file's SHA-256 in lower-case hex, read in pieces (the engine program is large); none when it cannot be read.
std::optional<std::string> file_sha256_hex(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context);
        return std::nullopt;
    }
    std::array<char, 1 << 16> buffer{};
    bool ok = true;
    while (ok && in) {
        in.read(buffer.data(), buffer.size());
        if (in.gcount() > 0)
            ok = EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(in.gcount())) == 1;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    ok = ok && in.eof() && EVP_DigestFinal_ex(context, digest.data(), &length) == 1;
    EVP_MD_CTX_free(context);
    if (!ok)
        return std::nullopt;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0f];
    }
    return hex;
}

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

Result<harness::CodexRuntime> verify_engine_runtime(std::filesystem::path const& runtime_folder,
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
    auto const digest = file_sha256_hex(runtime.path);
    if (!digest || runtime.sha256.empty() || *digest != runtime.sha256)
        return std::unexpected(runtime_bundle_invalid());
    return runtime;
}

}  // namespace zolk::desktop
