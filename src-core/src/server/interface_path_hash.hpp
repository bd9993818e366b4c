// The hash behind the build-time index of the embedded interface files. The table generator and the lookup
// include this one definition, so both place every path in the same slot.
#pragma once

#include <cstdint>
#include <string_view>

namespace zolk::server {

// FNV-1a over the path's bytes, started from `seed`, then mixed so that nearby seeds give unrelated values.
[[nodiscard]] constexpr std::uint64_t interface_path_hash(std::string_view path, std::uint64_t seed)
{
    std::uint64_t h = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
    for (char c : path) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

}  // namespace zolk::server
