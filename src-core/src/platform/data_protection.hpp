// Sealing secrets for the current user before they are written to disk, and opening them again.
//
// Every secret the program keeps (API keys, tokens, signing keys, saved passwords, one-time-code keys, captured
// secrets) passes through `dpapi_transform` under a purpose label fixed per kind of secret. A value sealed under
// one label opens only under that same label and only for the same user.
//
// On Linux the per-user protection is a 256-bit key of our own in a 0600 file outside the data folder
// (`$XDG_CONFIG_HOME/com.velmorant.zolk/user.key`, default `~/.config/com.velmorant.zolk/`), created on first
// use. Each label gets its own AES-256-GCM key derived from it with HKDF-SHA256, and the label is also bound as
// associated data. A sealed blob is:
//
//   version (1 byte, 0x01) | nonce (12 random bytes) | ciphertext (as long as the plaintext) | tag (16 bytes)
//
// Stateless apart from the key file; callable from any thread. Creating the key is safe between processes: the
// first one to publish its key wins and every other one uses that key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "foundation/result.hpp"
#include "platform/platform_errors.hpp"  // credential_unavailable, this concern's one refusal

namespace zolk::platform {

// The largest plaintext that can be sealed (1 MiB).
inline constexpr std::size_t kMaxSealedPlaintextBytes = 1'048'576;
// What sealing adds to a plaintext: version byte, nonce and tag.
inline constexpr std::size_t kSealedBlobOverheadBytes = 1 + 12 + 16;
// The largest blob that can be opened: the blob of the largest plaintext.
inline constexpr std::size_t kMaxSealedBlobBytes = kMaxSealedPlaintextBytes + kSealedBlobOverheadBytes;

inline constexpr char const* kKeyFolderName = "com.velmorant.zolk";
inline constexpr char const* kKeyFileName = "user.key";

enum class Transform {
    Seal,
    Open,
};

// Seals and opens with the key kept in one folder. Tests give each case its own folder; the program uses
// `for_current_user()`.
class DataProtection {
public:
    explicit DataProtection(std::filesystem::path key_folder) : m_key_folder(std::move(key_folder)) {}

    // The default folder of the current user: `$XDG_CONFIG_HOME/com.velmorant.zolk` when that variable holds an
    // absolute path, else `$HOME/.config/com.velmorant.zolk` (the home folder of the password database when HOME
    // is unset). Errors: credential_unavailable when no home folder can be found.
    [[nodiscard]] static Result<DataProtection> for_current_user();

    // Seals `plaintext` under `label`, creating the key file when there is none yet.
    // Errors: credential_unavailable (plaintext over 1 MiB, key file unusable or not creatable).
    [[nodiscard]] Result<std::vector<std::uint8_t>> seal(std::span<std::uint8_t const> plaintext,
                                                         std::span<std::uint8_t const> label) const;

    // Opens a blob sealed under `label`; a missing key file is never created here.
    // Errors: credential_unavailable (blob too long or too short, unknown version, other label, damaged blob,
    // other or missing key).
    [[nodiscard]] Result<std::vector<std::uint8_t>> open(std::span<std::uint8_t const> blob,
                                                         std::span<std::uint8_t const> label) const;

    [[nodiscard]] Result<std::vector<std::uint8_t>> transform(std::span<std::uint8_t const> data,
                                                              std::span<std::uint8_t const> label,
                                                              Transform direction) const;

    [[nodiscard]] std::filesystem::path const& key_folder() const { return m_key_folder; }
    [[nodiscard]] std::filesystem::path key_file() const { return m_key_folder / kKeyFileName; }

private:
    std::filesystem::path m_key_folder;
};

// Seals (`open` false) or opens (`open` true) `data` under `label` for the current user, with the key folder
// resolved from the environment on each call. The caller owns the returned bytes and wipes an opened plaintext
// when done with it. Errors: credential_unavailable on every failure.
[[nodiscard]] Result<std::vector<std::uint8_t>> dpapi_transform(std::span<std::uint8_t const> data,
                                                               std::span<std::uint8_t const> label, bool open);

}  // namespace zolk::platform
