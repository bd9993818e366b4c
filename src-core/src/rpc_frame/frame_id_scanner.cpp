#include "rpc_frame/frame_id_scanner.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "foundation/json.hpp"

namespace zolk::rpc_frame {

namespace {

// Outside strings and away from depth 1, only these bytes change what the scanner knows.
constexpr std::array<bool, 256> kStructuralByte = [] {
    std::array<bool, 256> table{};
    for (char const c : std::string_view("\"{}[]"))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

bool is_scan_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// A key without escapes is "id" only as these exact bytes; one with escapes ("\u0069d") is decoded. A key cut
// short by the capture limit has no closing quote, does not decode and so counts as no key at all.
bool key_decodes_to_id(std::string_view captured)
{
    if (captured.find('\\') == std::string_view::npos)
        return captured == "\"id\"";
    auto const decoded = parse_json(captured);
    return decoded && decoded->is_string() && decoded->get_ref<std::string const&>() == "id";
}

// A JSON number that is an unsigned 64-bit integer: digits only, no leading zero, no sign, fraction or
// exponent.
std::optional<std::uint64_t> parse_unsigned_id(std::string_view text)
{
    if (text.empty() || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    for (char const c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        auto const digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

void FrameIdScanner::feed(std::string_view bytes)
{
    char const* p = bytes.data();
    char const* const end = p + bytes.size();
    while (p != end) {
        if (m_in_string) {
            p = m_capturing_key && m_key_length < m_key.size() ? read_key_bytes(p, end) : skip_string(p, end);
            continue;
        }
        if (m_depth == 1) {
            depth_one_byte(*p++);
            continue;
        }
        // Nested values and whatever lies outside the outer value only move the depth.
        while (p != end && !kStructuralByte[static_cast<unsigned char>(*p)])
            ++p;
        if (p == end)
            break;
        structural_byte(*p++);
    }
}

// The body of a string that is not a key being captured: only its end matters, so the bytes between escapes
// of a longer string are skipped with memchr. The next quote is searched once and searched again only after
// an escape consumed it, so each byte is looked at a bounded number of times however many escapes there are.
char const* FrameIdScanner::skip_string(char const* p, char const* end)
{
    char const* quote = nullptr;
    bool searched = false;
    while (p != end) {
        if (m_after_backslash) {
            m_after_backslash = false;
            ++p;
            continue;
        }
        // Most strings are short: a few bytes are looked at directly before paying for the library calls.
        char const* const near_end = p + std::min<std::ptrdiff_t>(end - p, 16);
        while (p != near_end && *p != '"' && *p != '\\')
            ++p;
        if (p != near_end) {
            if (*p == '\\') {
                m_after_backslash = true;
                ++p;
                continue;
            }
            end_string();
            return p + 1;
        }
        if (p == end)
            return end;
        if (!searched || (quote != nullptr && quote < p)) {
            quote = static_cast<char const*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
            searched = true;
        }
        char const* const stop = quote != nullptr ? quote : end;
        auto const* backslash = static_cast<char const*>(std::memchr(p, '\\', static_cast<std::size_t>(stop - p)));
        if (backslash != nullptr) {
            m_after_backslash = true;
            p = backslash + 1;
            continue;
        }
        if (quote == nullptr)
            return end;
        end_string();
        return quote + 1;
    }
    return end;
}

// A key at depth 1, byte by byte while the capture has room; the rest of a longer key goes to skip_string.
char const* FrameIdScanner::read_key_bytes(char const* p, char const* end)
{
    while (p != end && m_key_length < m_key.size()) {
        char const c = *p++;
        m_key[m_key_length++] = c;
        if (m_after_backslash) {
            m_after_backslash = false;
        } else if (c == '"') {
            end_string();
            return p;
        } else if (c == '\\') {
            m_after_backslash = true;
        }
    }
    return p;
}

void FrameIdScanner::end_string()
{
    m_in_string = false;
    if (!m_capturing_key)
        return;
    m_capturing_key = false;
    m_key_is_id = key_decodes_to_id({m_key.data(), m_key_length});
    m_expecting_key = false;
    m_after_key = true;
}

// A quote, brace or bracket outside strings at a depth other than 1.
void FrameIdScanner::structural_byte(char c)
{
    switch (c) {
    case '"':
        m_in_string = true;  // only keys at depth 1 are captured
        return;
    case '{':
    case '[':
        finish_value_if_id();
        m_value_length = 0;
        if (m_depth == 0)
            m_expecting_key = true;
        ++m_depth;
        return;
    default:
        if (m_depth > 0)
            --m_depth;
        return;
    }
}

// Every byte outside strings at depth 1, where the members of the outer object are read.
void FrameIdScanner::depth_one_byte(char c)
{
    switch (c) {
    case '"':
        m_in_string = true;
        if (m_expecting_key) {
            m_capturing_key = true;
            m_key[0] = '"';
            m_key_length = 1;
        }
        return;
    case ',':
        finish_value_if_id();
        m_value_length = 0;
        m_key_is_id = false;
        m_expecting_key = true;
        m_after_key = false;
        return;
    case ':':
        if (m_after_key) {
            m_after_key = false;
            return;
        }
        break;  // a colon that follows no key is a value byte like any other
    case '{':
    case '[':
        finish_value_if_id();
        m_value_length = 0;
        ++m_depth;
        return;
    case '}':
    case ']':
        finish_value_if_id();
        m_value_length = 0;
        m_depth = 0;
        return;
    default:
        break;
    }
    if (!m_expecting_key && !m_after_key && m_key_is_id && !is_scan_white_space(c) && m_value_length < m_value.size())
        m_value[m_value_length++] = c;
}

void FrameIdScanner::finish_value_if_id()
{
    if (m_key_is_id && m_value_length > 0)
        m_id = parse_unsigned_id({m_value.data(), m_value_length});
}

}  // namespace zolk::rpc_frame
