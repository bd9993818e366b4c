#include "foundation/text_clean.hpp"

#include "foundation/utf8.hpp"

namespace zolk {

bool has_control_char(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (is_control_char(next_utf8_char(text, pos)))
            return true;
    }
    return false;
}

std::string blank_control_chars(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t const c = next_utf8_char(text, pos);
        append_utf8(out, is_control_char(c) ? U' ' : c);
    }
    return out;
}

std::string strip_control_chars(std::string_view text)
{
    return strip_control_chars_max(text, text.size());
}

std::string strip_control_chars_max(std::string_view text, std::size_t max_chars)
{
    std::string out;
    std::size_t kept = 0;
    std::size_t pos = 0;
    while (pos < text.size() && kept < max_chars) {
        char32_t const c = next_utf8_char(text, pos);
        if (is_control_char(c))
            continue;
        append_utf8(out, c);
        ++kept;
    }
    return out;
}

}  // namespace zolk
