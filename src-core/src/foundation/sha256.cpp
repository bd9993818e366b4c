#include "foundation/sha256.hpp"

#include <cstdio>
#include <cstdlib>

#include <openssl/evp.h>

#include "foundation/hex.hpp"

namespace zolk {

Sha256Digest sha256(std::string_view bytes)
{
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        // Hashing memory cannot fail short of a broken crypto library; nothing can go on safely then.
        std::fputs("zolk: SHA-256 failed\n", stderr);
        std::abort();
    }
    return digest;
}

std::string sha256_hex(std::string_view bytes)
{
    auto const digest = sha256(bytes);
    return hex_lower(digest);
}

}  // namespace zolk
