#include "model_family/model_family.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace zolk::model_family {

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

bool same_model_family(std::string_view a, std::string_view b)
{
    return parse_model_family(a).name == parse_model_family(b).name;
}

int compare_model_versions(std::vector<std::uint32_t> const& a, std::vector<std::uint32_t> const& b)
{
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        std::uint32_t const x = i < a.size() ? a[i] : 0;
        std::uint32_t const y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace zolk::model_family
