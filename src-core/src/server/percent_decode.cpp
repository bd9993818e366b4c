#include "server/percent_decode.hpp"

#include "foundation/hex.hpp"

namespace zolk::server {

std::string percent_decode(std::string_view text, PlusMeans plus)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            int const high = hex_digit_value(text[i + 1]);
            int const low = hex_digit_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>((high << 4) | low);
                i += 2;
                continue;
            }
        }
        out += (c == '+' && plus == PlusMeans::Space) ? ' ' : c;
    }
    return out;
}

}  // namespace zolk::server
