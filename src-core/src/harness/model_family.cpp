#include "harness/model_family.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace zolk::harness {

namespace {

constexpr std::size_t kMaxVersionDigits = 3;

bool is_separator(char c) { return c == '-' || c == '.' || c == '_'; }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

ModelFamily parse_model_family(std::string_view model_id)
{
    ModelFamily family;
    std::size_t start = 0;
    while (start < model_id.size()) {
        std::size_t end = start;
        while (end < model_id.size() && !is_separator(model_id[end]))
            ++end;
        std::string_view const piece = model_id.substr(start, end - start);
        start = end + 1;
        if (piece.empty())
            continue;
        if (std::ranges::all_of(piece, is_ascii_digit)) {
            if (piece.size() <= kMaxVersionDigits) {
                std::uint32_t value = 0;
                (void)std::from_chars(piece.data(), piece.data() + piece.size(), value);
                family.versions.push_back(value);
            }
            continue;
        }
        if (!family.name.empty())
            family.name.push_back(' ');
        std::ranges::transform(piece, std::back_inserter(family.name), ascii_lower);
    }
    return family;
}

}  // namespace zolk::harness
