#include "platform/data_protection.hpp"

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/state_file.hpp"
#include "foundation/uuid.hpp"
#include "platform/unique_fd.hpp"

namespace zolk::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kBlobVersion = 1;
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
static_assert(kSealedBlobOverheadBytes == 1 + kNonceBytes + kTagBytes);

// Context of the per-label key derivation. The label enters as its SHA-256 so that labels of any length fit;
// it is bound in full as associated data as well.
constexpr std::string_view kDerivationContext = "com.velmorant.zolk data protection v1";

std::unexpected<CoreError> refused() { return std::unexpected(credential_unavailable()); }

// Key material that wipes itself however the function holding it returns.
struct SecretKey {
    std::array<std::uint8_t, kKeyBytes> bytes{};
    SecretKey() = default;
    SecretKey(SecretKey const&) = delete;
    SecretKey& operator=(SecretKey const&) = delete;
    SecretKey(SecretKey&& other) noexcept : bytes(other.bytes) { OPENSSL_cleanse(other.bytes.data(), kKeyBytes); }
    ~SecretKey() { OPENSSL_cleanse(bytes.data(), kKeyBytes); }
};

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

struct KdfFree {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfContextFree {
    void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};

bool read_exactly(int fd, std::uint8_t* out, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        auto const got = ::read(fd, out + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}


enum class KeyLookup {
    Found,
    Missing,
    Unusable,
};

// Reads the key file without following a link. Anything but a regular 0600 file of the current user holding
// exactly 32 bytes is unusable: another user or a stray program could otherwise hand us a key it knows.
KeyLookup read_key_file(fs::path const& file, SecretKey& key)
{
    // O_NONBLOCK keeps a FIFO planted in place of the key from blocking the open.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return errno == ENOENT ? KeyLookup::Missing : KeyLookup::Unusable;
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 07777) != 0600 || st.st_size != static_cast<off_t>(kKeyBytes))
        return KeyLookup::Unusable;
    if (!read_exactly(fd.get(), key.bytes.data(), kKeyBytes))
        return KeyLookup::Unusable;
    return KeyLookup::Found;
}

void fsync_folder(fs::path const& folder)
{
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        (void)::fsync(dir.get());
}

// Writes a fresh random key to a private temporary file and publishes it with link(), which never replaces an
// existing name: when two processes race, exactly one key gets the name and both go on to read that one.
bool publish_new_key(fs::path const& folder, fs::path const& file)
{
    if (!create_private_dirs(folder))
        return false;
    std::string temp_name = ".";
    temp_name.append(kKeyFileName).append(".").append(new_uuid_v4()).append(".tmp");
    fs::path const temp = folder / temp_name;
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return false;
    bool ok = ::fchmod(fd.get(), 0600) == 0;  // exact mode whatever the umask
    {
        SecretKey fresh;
        fill_random_bytes(fresh.bytes);
        ok = ok && write_all(fd.get(), std::string_view(reinterpret_cast<char const*>(fresh.bytes.data()), kKeyBytes));
    }
    ok = ok && ::fsync(fd.get()) == 0;
    ok = fd.close() && ok;
    ok = ok && (::link(temp.c_str(), file.c_str()) == 0 || errno == EEXIST);
    ::unlink(temp.c_str());
    if (ok)
        fsync_folder(folder);
    return ok;
}

Result<SecretKey> load_user_key(fs::path const& folder, Transform direction)
{
    fs::path const file = folder / kKeyFileName;
    SecretKey key;
    switch (read_key_file(file, key)) {
    case KeyLookup::Found:
        return key;
    case KeyLookup::Unusable:
        return refused();
    case KeyLookup::Missing:
        break;
    }
    // A missing key cannot open anything; only sealing creates it.
    if (direction == Transform::Open || !publish_new_key(folder, file))
        return refused();
    if (read_key_file(file, key) != KeyLookup::Found)
        return refused();
    return key;
}

Result<SecretKey> derive_label_key(SecretKey const& user_key, std::span<std::uint8_t const> label)
{
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> label_digest{};
    unsigned int digest_size = 0;
    if (EVP_Digest(label.data(), label.size(), label_digest.data(), &digest_size, EVP_sha256(), nullptr) != 1)
        return refused();
    std::string info(kDerivationContext);
    info.push_back('\0');
    info.append(reinterpret_cast<char const*>(label_digest.data()), digest_size);

    std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
    if (!kdf)
        return refused();
    std::unique_ptr<EVP_KDF_CTX, KdfContextFree> ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx)
        return refused();
    char digest_name[] = "SHA256";
    std::array<OSSL_PARAM, 4> params{
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest_name, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(user_key.bytes.data()),
                                          kKeyBytes),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
        OSSL_PARAM_construct_end(),
    };
    SecretKey derived;
    if (EVP_KDF_derive(ctx.get(), derived.bytes.data(), kKeyBytes, params.data()) != 1)
        return refused();
    return derived;
}

// The version byte and the whole label, bound to the ciphertext by the tag.
std::vector<std::uint8_t> associated_data(std::span<std::uint8_t const> label)
{
    std::vector<std::uint8_t> aad;
    aad.reserve(1 + label.size());
    aad.push_back(kBlobVersion);
    aad.insert(aad.end(), label.begin(), label.end());
    return aad;
}

int as_int(std::size_t size) { return static_cast<int>(size); }  // sizes are capped far below INT_MAX

Result<std::vector<std::uint8_t>> seal_with(SecretKey const& key, std::span<std::uint8_t const> plaintext,
                                            std::span<std::uint8_t const> label)
{
    std::vector<std::uint8_t> blob(kSealedBlobOverheadBytes + plaintext.size());
    blob[0] = kBlobVersion;
    std::uint8_t* const nonce = blob.data() + 1;
    std::uint8_t* const ciphertext = nonce + kNonceBytes;
    std::uint8_t* const tag = ciphertext + plaintext.size();
    fill_random_bytes(std::span(nonce, kNonceBytes));

    CipherContext ctx(EVP_CIPHER_CTX_new());
    auto const aad = associated_data(label);
    int written = 0;
    if (!ctx || EVP_EncryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key.bytes.data(), nonce, nullptr) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &written, aad.data(), as_int(aad.size())) != 1)
        return refused();
    if (!plaintext.empty() &&
        EVP_EncryptUpdate(ctx.get(), ciphertext, &written, plaintext.data(), as_int(plaintext.size())) != 1)
        return refused();
    if (EVP_EncryptFinal_ex(ctx.get(), ciphertext + plaintext.size(), &written) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, as_int(kTagBytes), tag) != 1)
        return refused();
    return blob;
}

Result<std::vector<std::uint8_t>> open_with(SecretKey const& key, std::span<std::uint8_t const> blob,
                                            std::span<std::uint8_t const> label)
{
    std::size_t const size = blob.size() - kSealedBlobOverheadBytes;
    std::uint8_t const* const nonce = blob.data() + 1;
    std::uint8_t const* const ciphertext = nonce + kNonceBytes;
    std::array<std::uint8_t, kTagBytes> tag{};
    std::copy_n(ciphertext + size, kTagBytes, tag.begin());

    // Sized once up front so that no reallocation leaves a stray copy of the plaintext behind.
    std::vector<std::uint8_t> plaintext(size);
    CipherContext ctx(EVP_CIPHER_CTX_new());
    auto const aad = associated_data(label);
    int written = 0;
    bool ok = ctx && EVP_DecryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key.bytes.data(), nonce, nullptr) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &written, aad.data(), as_int(aad.size())) == 1;
    ok = ok && (size == 0 ||
                EVP_DecryptUpdate(ctx.get(), plaintext.data(), &written, ciphertext, as_int(size)) == 1);
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, as_int(kTagBytes), tag.data()) == 1;
    ok = ok && EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + size, &written) == 1;
    if (!ok) {
        // The bytes decrypted before the tag check failed are not trusted, but they may still be the secret.
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        return refused();
    }
    return plaintext;
}

Result<fs::path> home_folder()
{
    if (char const* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return fs::path(home);
    long const suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    struct passwd entry{};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return refused();
    return fs::path(found->pw_dir);
}

}  // namespace

Result<DataProtection> DataProtection::for_current_user()
{
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base-directory rules say.
    if (char const* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
        return DataProtection(fs::path(config) / kKeyFolderName);
    ZOLK_TRY_ASSIGN(fs::path home, home_folder());
    return DataProtection(home / ".config" / kKeyFolderName);
}

Result<std::vector<std::uint8_t>> DataProtection::seal(std::span<std::uint8_t const> plaintext,
                                                       std::span<std::uint8_t const> label) const
{
    if (plaintext.size() > kMaxSealedPlaintextBytes)
        return refused();
    ZOLK_TRY_ASSIGN(SecretKey user_key, load_user_key(m_key_folder, Transform::Seal));
    ZOLK_TRY_ASSIGN(SecretKey label_key, derive_label_key(user_key, label));
    return seal_with(label_key, plaintext, label);
}

Result<std::vector<std::uint8_t>> DataProtection::open(std::span<std::uint8_t const> blob,
                                                       std::span<std::uint8_t const> label) const
{
    // The limit is the blob of the largest plaintext, so that everything sealed can be opened again.
    if (blob.size() > kMaxSealedBlobBytes || blob.size() < kSealedBlobOverheadBytes || blob[0] != kBlobVersion)
        return refused();
    ZOLK_TRY_ASSIGN(SecretKey user_key, load_user_key(m_key_folder, Transform::Open));
    ZOLK_TRY_ASSIGN(SecretKey label_key, derive_label_key(user_key, label));
    return open_with(label_key, blob, label);
}

Result<std::vector<std::uint8_t>> DataProtection::transform(std::span<std::uint8_t const> data,
                                                            std::span<std::uint8_t const> label,
                                                            Transform direction) const
{
    return direction == Transform::Open ? open(data, label) : seal(data, label);
}

Result<std::vector<std::uint8_t>> dpapi_transform(std::span<std::uint8_t const> data,
                                                  std::span<std::uint8_t const> label, bool open)
{
    ZOLK_TRY_ASSIGN(DataProtection const protection, DataProtection::for_current_user());
    return protection.transform(data, label, open ? Transform::Open : Transform::Seal);
}

}  // namespace zolk::platform
