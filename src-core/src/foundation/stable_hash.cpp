#include "foundation/stable_hash.hpp"

#include <bit>

namespace zolk {

namespace {

struct SipState {
    std::uint64_t v0 = 0x736f6d6570736575ULL;
    std::uint64_t v1 = 0x646f72616e646f6dULL;
    std::uint64_t v2 = 0x6c7967656e657261ULL;
    std::uint64_t v3 = 0x7465646279746573ULL;

    void round()
    {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    void compress(std::uint64_t m)
    {
        v3 ^= m;
        round();  // one compression round
        v0 ^= m;
    }
};

}  // namespace

std::uint64_t stable_text_hash(std::string_view text)
{
    SipState s;  // keys are zero, so the initial state is the four constants
    std::uint64_t const length = text.size() + 1;  // the trailing 0xFF counts
    std::uint64_t block = 0;
    unsigned filled = 0;
    auto push = [&](std::uint8_t byte) {
        block |= static_cast<std::uint64_t>(byte) << (8 * filled);
        if (++filled == 8) {
            s.compress(block);
            block = 0;
            filled = 0;
        }
    };
    for (char c : text)
        push(static_cast<std::uint8_t>(c));
    push(0xFF);
    block |= (length & 0xFF) << 56;
    s.compress(block);
    s.v2 ^= 0xFF;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace zolk
