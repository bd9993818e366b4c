#include "foundation/uuid.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/random.h>

#include "foundation/hex.hpp"

namespace zolk {

void fill_random_bytes(std::span<std::uint8_t> out)
{
    std::size_t filled = 0;
    while (filled < out.size()) {
        auto const got = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            std::fputs("zolk: the system random source failed\n", stderr);
            std::abort();
        }
        filled += static_cast<std::size_t>(got);
    }
}

std::string new_uuid_v4()
{
    UuidBytes bytes{};
    fill_random_bytes(bytes);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        hex_lower(std::span<std::uint8_t const>(&bytes[i], 1), text);
    }
    return text;
}

namespace {

std::optional<UuidBytes> parse_plain_hex(std::string_view digits)
{
    if (digits.size() != 32)
        return std::nullopt;
    UuidBytes out{};
    for (std::size_t i = 0; i < 16; ++i) {
        int hi = hex_digit_value(digits[2 * i]);
        int lo = hex_digit_value(digits[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return out;
}

std::optional<UuidBytes> parse_hyphenated(std::string_view text)
{
    if (text.size() != 36)
        return std::nullopt;
    std::string digits;
    digits.reserve(32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool const hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place != (text[i] == '-'))
            return std::nullopt;
        if (!hyphen_place)
            digits.push_back(text[i]);
    }
    return parse_plain_hex(digits);
}

}  // namespace

std::optional<UuidBytes> parse_uuid(std::string_view text)
{
    switch (text.size()) {
    case 32:
        return parse_plain_hex(text);
    case 36:
        return parse_hyphenated(text);
    case 38:
        if (text.front() == '{' && text.back() == '}')
            return parse_hyphenated(text.substr(1, 36));
        return std::nullopt;
    case 45:
        if (text.starts_with("urn:uuid:"))
            return parse_hyphenated(text.substr(9));
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

}  // namespace zolk
