#include "foundation/utf8.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace zolk {

char32_t next_utf8_char(std::string_view text, std::size_t& pos)
{
    auto const lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t c = 0;
    char32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, min = 0x10000;
    } else {
        ++pos;
        return kReplacementChar;
    }
    if (pos + length > text.size()) {
        ++pos;
        return kReplacementChar;
    }
    for (std::size_t i = 1; i < length; ++i) {
        auto const b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return kReplacementChar;
        }
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return kReplacementChar;
    }
    pos += length;
    return c;
}

void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_valid_utf8(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t const before = pos;
        if (next_utf8_char(text, pos) == kReplacementChar && pos - before == 1 &&
            static_cast<unsigned char>(text[before]) >= 0x80)
            return false;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text)
{
    if (is_valid_utf8(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size())
        append_utf8(out, next_utf8_char(text, pos));
    return out;
}

std::size_t utf8_length(std::string_view text)
{
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        (void)next_utf8_char(text, pos);
        ++count;
    }
    return count;
}

std::string utf8_prefix(std::string_view text, std::size_t n)
{
    std::size_t pos = 0;
    std::size_t count = 0;
    while (pos < text.size() && count < n) {
        (void)next_utf8_char(text, pos);
        ++count;
    }
    return to_valid_utf8(text.substr(0, pos));
}

bool is_unicode_white_space(char32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_start_unicode_white_space(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!is_unicode_white_space(next_utf8_char(text, next)))
            break;
        pos = next;
    }
    return text.substr(pos);
}

std::string_view trim_unicode_white_space(std::string_view text)
{
    text = trim_start_unicode_white_space(text);
    // Walk forward remembering the end of the last non-blank character: UTF-8 cannot be decoded backwards
    // safely when it may hold invalid bytes.
    std::size_t end = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t const c = next_utf8_char(text, pos);
        if (!is_unicode_white_space(c))
            end = pos;
    }
    return text.substr(0, end);
}

std::string unicode_lower(std::string_view text)
{
    auto lowered = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    lowered.toLower(icu::Locale::getRoot());
    std::string out;
    lowered.toUTF8String(out);
    return out;
}

}  // namespace zolk
